#include <gtest/gtest.h>

#include <stdexcept>

#include "app/action_names.h"
#include "app/mainform.h"
#include "support/fake_device.h"

namespace updater {
namespace {

namespace an = action_name;

struct NamedActions : ::testing::Test {
  testing::FakeBackend backend;
  platform::VirtualClock clock;
  Application app{backend, clock};
  platform::ActionList& actions() { return app.MainForm.actions; }
};

// Code names actions through the constants: each must be one the window
// holds, or a click the code means to make would go nowhere.
TEST_F(NamedActions, EveryNameTheCodeUsesIsAnActionOfTheWindow) {
  for (const char* name :
       {an::kOpen, an::kExit, an::kBlueOn, an::kBlueOff, an::kTmsHigh, an::kTmsLow, an::kTdiHigh, an::kTdiLow,
        an::kTckHigh, an::kTckLow, an::kFpgaUpdate, an::kFpgaVerify, an::kJtagReadId, an::kSpiUpdate, an::kSpiId,
        an::kChipSerial, an::kSpiVerify, an::kFirmwareUpdate, an::kStop, an::kAbout, an::kFastLink})
    EXPECT_NE(actions().find(name), nullptr) << name;
}

TEST_F(NamedActions, EveryMenuItemAndToolBarButtonNamesAnAction) {
  std::vector<platform::MenuItem> items = app.MainForm.toolbar;
  for (const platform::Menu& menu : app.MainForm.menus) items.insert(items.end(), menu.items.begin(), menu.items.end());
  ASSERT_FALSE(items.empty());
  for (const platform::MenuItem& item : items) {
    if (!item.separator()) {
      EXPECT_NE(actions().find(item.action), nullptr) << item.action;
    }
  }
}

// A name the list does not hold is a fault of the caller: it is not skipped.
TEST_F(NamedActions, AnUnknownNameFailsLoudly) {
  EXPECT_THROW(actions().get("act_FPGA_updte"), std::logic_error);
  EXPECT_THROW(actions().execute("act_FPGA_updte"), std::logic_error);
  EXPECT_EQ(&actions().get(an::kStop), actions().find(an::kStop));
}

}  // namespace
}  // namespace updater
