// The menu bar and the tool bar as the model has them: every item's text,
// and its greyed and checked state with no programmer, with a programmer,
// and during a job.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/action_names.h"
#include "app/win32/win32_text.h"
#include "sim/board.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_builder.h"
#include "win32/win32_rig.h"

namespace updater::win32::testing {
namespace {

namespace an = action_name;

// Every item of every menu as the window shows it against the model: its
// text (the model's caption, and its shortcut after a tab), greyed exactly
// when its action is disabled, checked exactly when its action shows a
// mark.
void expect_menus_follow_the_model(Win32Window& w, const std::string& when) {
  const HMENU bar = w.window().menu();
  ASSERT_EQ(GetMenuItemCount(bar), static_cast<int>(w.form().menus.size()));
  for (std::size_t m = 0; m < w.form().menus.size(); ++m) {
    const platform::Menu& menu = w.form().menus[m];
    wchar_t title[64] = {};
    GetMenuStringW(bar, static_cast<UINT>(m), title, 64, MF_BYPOSITION);
    EXPECT_EQ(utf8(title), menu.caption) << when;
    const HMENU popup = GetSubMenu(bar, static_cast<int>(m));
    ASSERT_EQ(GetMenuItemCount(popup), static_cast<int>(menu.items.size())) << menu.caption;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
      const platform::MenuItem& item = menu.items[i];
      const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
      if (item.separator()) {
        EXPECT_TRUE(state & MF_SEPARATOR) << menu.caption << " item " << i;
        continue;
      }
      const platform::Action& action = w.form().actions.get(item.action);
      wchar_t text[128] = {};
      GetMenuStringW(popup, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
      EXPECT_EQ(utf8(text), item.caption + (action.shortcut.empty() ? "" : "\t" + action.shortcut)) << when;
      EXPECT_EQ(!(state & MF_GRAYED), action.enabled) << item.caption << " " << when;
      EXPECT_EQ((state & MF_CHECKED) != 0, (action.auto_check || action.toggles) && action.checked)
          << item.caption << " " << when;
    }
  }
  for (const platform::MenuItem& item : w.form().toolbar)
    EXPECT_EQ(w.tool_button_enabled(item.action.c_str()), w.form().actions.get(item.action).enabled)
        << "tool bar " << item.caption << " " << when;
}

TEST(Menus, WithNoProgrammerOnlyWhatNeedsNoneIsEnabled) {
  Win32Window w;
  w.board().unplug();
  w.start();
  expect_menus_follow_the_model(w, "with no programmer");
  for (const char* action : {an::kOpen, an::kExit, an::kAbout, an::kFastLink})
    EXPECT_TRUE(w.item_enabled(action)) << action;
  for (const char* action : {an::kJtagReadId, an::kBlueOn, an::kTckLow, an::kFpgaUpdate, an::kSpiUpdate, an::kSpiId,
                             an::kFirmwareUpdate, an::kStop})
    EXPECT_FALSE(w.item_enabled(action)) << action;
}

TEST(Menus, WithAProgrammerTheTestAndReadItemsAreEnabledAndAChosenFileEnablesItsAction) {
  Win32Window w;
  w.start();
  expect_menus_follow_the_model(w, "with a programmer");
  for (const char* action : {an::kJtagReadId, an::kBlueOn, an::kTckLow, an::kSpiId, an::kChipSerial})
    EXPECT_TRUE(w.item_enabled(action)) << action;
  for (const char* action : {an::kFpgaUpdate, an::kSpiUpdate, an::kFirmwareUpdate, an::kStop})
    EXPECT_FALSE(w.item_enabled(action)) << action;

  updater::testing::TempFolder folder;
  w.files.next_open = ChosenFile{folder.write("top.dat", tools::build_dat(updater::testing::small_design())), 1};
  w.click(an::kOpen);
  EXPECT_TRUE(w.item_enabled(an::kFpgaUpdate));
  EXPECT_TRUE(w.tool_button_enabled(an::kFpgaUpdate));
  EXPECT_TRUE(w.item_enabled(an::kFpgaVerify));
  EXPECT_FALSE(w.tool_button_enabled(an::kSpiUpdate));

  // Marks: a Test item marks itself, and its partner's mark goes.
  w.click(an::kTmsLow);
  EXPECT_TRUE(w.item_checked(an::kTmsLow));
  w.click(an::kTmsHigh);
  EXPECT_TRUE(w.item_checked(an::kTmsHigh));
  EXPECT_FALSE(w.item_checked(an::kTmsLow));
  expect_menus_follow_the_model(w, "after the Test items");
}

TEST(Menus, DuringAJobStopIsEnabledAndTheMenusFollowTheModel) {
  Win32Window w(updater::testing::kSmallPartOption);
  w.start();
  updater::testing::TempFolder folder;
  w.files.next_open = ChosenFile{folder.write("top.dat", tools::build_dat(updater::testing::small_design())), 1};
  w.click(an::kOpen);
  w.click(an::kFpgaUpdate);
  // A look at the menus at the job's first turn of the message pump.
  bool looked = false;
  const auto pump = w.form().face.process_pending;
  w.form().face.process_pending = [&] {
    if (!looked) {
      looked = true;
      expect_menus_follow_the_model(w, "during a job");
      EXPECT_TRUE(w.item_enabled(an::kStop));
      EXPECT_TRUE(w.tool_button_enabled(an::kStop));
      w.click(an::kStop);
    }
    pump();
  };
  w.tick();
  EXPECT_TRUE(looked);
  w.form().face.process_pending = pump;
  EXPECT_FALSE(w.item_enabled(an::kStop)) << "once the job has ended";
}

}  // namespace
}  // namespace updater::win32::testing
