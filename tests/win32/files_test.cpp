// The window's dialogs and what it keeps: the open dialog (through its
// seam) with a file beyond ASCII, the log's menu with Save Log As and the
// log window, the Fast Link setting across two starts, the About box and
// the Help links.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/action_names.h"
#include "app/win32/about_box.h"
#include "app/win32/log_mirror.h"
#include "app/win32/win32_text.h"
#include "app/window/window_texts.h"
#include "platform/file_path.h"
#include "sim/board.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_builder.h"
#include "win32/win32_rig.h"

namespace updater::win32::testing {
namespace {

namespace an = action_name;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A folder beyond ASCII for the files the dialogs choose.
class UnicodeFolder {
 public:
  UnicodeFolder() : path_(top_.path() / platform::file_path("Jos\xC3\xA9")) { fs::create_directories(path_); }
  std::string file(const std::string& name) const { return platform::utf8_path(path_ / platform::file_path(name)); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path_ / platform::file_path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / platform::file_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  updater::testing::TempFolder top_;
  fs::path path_;
};

// The open dialog's request is the model's, and the file it hands back,
// beyond ASCII, is the one the job programs.
TEST(OpenDialog, AskesWithTheModelsFiltersAndTheChosenFileIsTheJobs) {
  Win32Window w(updater::testing::kSmallPartOption);
  w.start();
  UnicodeFolder folder;
  const tools::Design design = updater::testing::small_design();
  w.files.next_open = ChosenFile{folder.write("caf\xC3\xA9.dat", tools::build_dat(design)), 1};
  w.click(an::kOpen);
  ASSERT_EQ(w.files.requests.size(), 1u);
  const FileRequest& asked = w.files.requests.front();
  EXPECT_EQ(asked.filter, kOpenFilter);
  EXPECT_EQ(asked.default_ext, kOpenDefaultExt);
  EXPECT_EQ(asked.initial_folder, temp_folder()) << "the folder FormShow was given";
  EXPECT_EQ(w.window().label_text(MainWindow::Label::File), wide("DAT file: caf\xC3\xA9.dat"));

  w.click(an::kFpgaUpdate);
  w.tick();
  EXPECT_EQ(w.status_text(0), "Done... Success!");
  const auto row = w.board().fpga().memory().row(0);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), design.rows[0].begin()));
}

// The filter entry decides the role, not the name; a cancelled dialog
// changes nothing.
TEST(OpenDialog, TheFilterEntryDecidesTheRoleAndACancelChangesNothing) {
  Win32Window w;
  w.start();
  UnicodeFolder folder;
  w.files.next_open = ChosenFile{folder.write("x.dat", {1, 2, 3}), 2};
  w.click(an::kOpen);
  EXPECT_EQ(w.window().label_text(MainWindow::Label::File), L"SPI file: x.dat");
  EXPECT_TRUE(w.item_enabled(an::kSpiUpdate));
  EXPECT_FALSE(w.item_enabled(an::kFpgaUpdate));
  w.click(an::kOpen);  // cancelled
  EXPECT_EQ(w.window().label_text(MainWindow::Label::File), L"SPI file: x.dat");
}

// The dialog opens next where the file chosen last was, beyond ASCII too.
TEST(OpenDialog, OpensNextWhereTheLastFileWasChosen) {
  Win32Window w;
  w.start();
  UnicodeFolder folder;
  const std::string dat = folder.write("x.dat", {1, 2, 3});
  w.files.next_open = ChosenFile{dat, 1};
  w.click(an::kOpen);
  w.click(an::kOpen);  // cancelled
  ASSERT_EQ(w.files.requests.size(), 2u);
  EXPECT_EQ(w.files.requests[1].initial_folder, platform::utf8_path(platform::file_path(dat).parent_path()));
}

// usb-updater-gui.exe FILE: chosen at start under the entry its extension
// names; another extension is a DAT file, and the status bar says so.
TEST(StartFile, IsChosenForTheKindItsExtensionNames) {
  Win32Window w;
  w.start();
  UnicodeFolder folder;
  ASSERT_TRUE(w.window().open_start_file(folder.write("image.spi", {1})));
  EXPECT_EQ(w.window().label_text(MainWindow::Label::File), L"SPI file: image.spi");
  EXPECT_TRUE(w.item_enabled(an::kSpiUpdate));
  ASSERT_TRUE(w.window().open_start_file(folder.write("caf\xC3\xA9.bin", {1})));
  EXPECT_EQ(w.window().label_text(MainWindow::Label::File), wide("DAT file: caf\xC3\xA9.bin"));
  EXPECT_TRUE(w.item_enabled(an::kFpgaUpdate));
  EXPECT_EQ(w.status_text(0), "caf\xC3\xA9.bin taken as a DAT file (the default kind)");
}

// A part of the status bar cuts a long text; its tip holds all of it.
TEST(StatusBar, ItsTipHoldsTheWholeText) {
  Win32Window w;
  w.start();
  const std::string text = "Busy: the FPGA job is still running; Read JTAG ID Code was not started.";
  w.form().status(text);
  wchar_t tip[256] = {};
  SendMessageW(w.window().status_bar(), SB_GETTIPTEXTW, MAKEWPARAM(0, 256), reinterpret_cast<LPARAM>(tip));
  EXPECT_EQ(std::wstring(tip), wide(text));
}

// Once the programmer the labels show is gone, the hint names it.
TEST(ProgrammerHint, NamesTheProgrammerThatWasUnplugged) {
  Win32Window w;
  w.start();
  w.board().unplug();
  w.window().poll_devices();
  EXPECT_TRUE(IsWindowVisible(w.window().programmer_hint()));
  wchar_t text[512] = {};
  GetWindowTextW(w.window().programmer_hint(), text, 512);
  EXPECT_EQ(std::wstring(text),
            L"Programmer unplugged: the one shown above, at sim:0.0, is gone. Plug it in again to go on with it.");
  EXPECT_EQ(w.window().label_text(MainWindow::Label::Connection), L"Connected: JTAG Programmer mode (FPGA/SPI)");
}

std::vector<std::wstring> captions(HMENU menu) {
  std::vector<std::wstring> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
      out.push_back(L"-");
      continue;
    }
    GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    out.push_back(text);
  }
  return out;
}

TEST(LogMenu, OffersCopyOnlyForASelectionAndSelectAllSelectsTheLog) {
  Win32Window w;
  w.start();
  w.click(an::kJtagReadId);
  HMENU menu = w.window().make_log_menu(w.window().log());
  EXPECT_EQ(captions(menu), (std::vector<std::wstring>{L"Copy\tCtrl+C", L"Select All\tCtrl+A", L"-",
                                                       L"Save Log As...", L"Open Log Window"}));
  EXPECT_TRUE(GetMenuState(menu, MainWindow::kLogCopy, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(menu);
  w.window().log_command(w.window().log(), MainWindow::kLogSelectAll);
  DWORD from = 0, to = 0;
  SendMessageW(w.window().log(), EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, static_cast<DWORD>(GetWindowTextLengthW(w.window().log())));
  menu = w.window().make_log_menu(w.window().log());
  EXPECT_FALSE(GetMenuState(menu, MainWindow::kLogCopy, MF_BYCOMMAND) & MF_GRAYED);
  DestroyMenu(menu);
}

TEST(LogMenu, SaveLogAsWritesTheWholeLogToTheChosenFile) {
  Win32Window w;
  w.start();
  w.click(an::kJtagReadId);
  w.click(an::kChipSerial);
  UnicodeFolder folder;
  w.files.next_save = folder.file("protokoll-\xC3\xA4.txt");
  w.window().log_command(w.window().log(), MainWindow::kLogSaveAs);
  ASSERT_EQ(w.files.requests.size(), 1u);
  EXPECT_EQ(w.files.requests.front().file_name, window::kLogFileName);
  const std::string saved = folder.read("protokoll-\xC3\xA4.txt");
  EXPECT_THAT(saved, HasSubstr("FPGA ID Code: 023261CF\r\nChip serial: SN-000001\r\n"));
}

TEST(LogMenu, ASaveThatFailsSaysWhyInAMessageBox) {
  Win32Window w;
  w.start();
  UnicodeFolder folder;
  w.files.next_save = folder.file("no such folder\\log.txt");
  ModalCloser boxes;
  w.window().log_command(w.window().log(), MainWindow::kLogSaveAs);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_THAT(boxes.seen.front().text, HasSubstr("The log could not be saved to "));
}

// The log window: the whole log, wrapped, following new lines.
TEST(LogWindow, ShowsTheWholeLogWrappedAndFollowsNewLines) {
  Win32Window w;
  w.start();
  const std::string cause = "Error: data file is damaged: its length field (2218161679) exceeds the file (3000 bytes).";
  w.form().add_line(cause);
  w.window().log_command(w.window().log(), MainWindow::kLogOpenWindow);
  LogWindow* log_window = w.window().log_window();
  ASSERT_NE(log_window, nullptr);
  EXPECT_TRUE(IsWindowVisible(log_window->hwnd()));
  EXPECT_EQ(GetWindow(log_window->hwnd(), GW_OWNER), w.window().hwnd());
  EXPECT_EQ(edit_text(log_window->edit()), w.log_text());
  EXPECT_FALSE(GetWindowLongW(log_window->edit(), GWL_STYLE) & (WS_HSCROLL | ES_AUTOHSCROLL)) << "its lines wrap";
  // The long line takes more than one line of the narrow window.
  SetWindowPos(log_window->hwnd(), nullptr, 0, 0, 300, 300, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_GT(SendMessageW(log_window->edit(), EM_GETLINECOUNT, 0, 0), 2);
  // Its own menu has no "Open Log Window".
  HMENU menu = w.window().make_log_menu(log_window->edit());
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  DestroyMenu(menu);

  for (int i = 0; i < 40; ++i) w.form().add_line("line " + std::to_string(i));
  EXPECT_THAT(edit_text(log_window->edit()), HasSubstr("line 39"));
  const auto last_visible = [&] {
    RECT box;
    GetClientRect(log_window->edit(), &box);
    const LRESULT at = SendMessageW(log_window->edit(), EM_CHARFROMPOS, 0, MAKELPARAM(2, box.bottom - 2));
    return static_cast<int>(HIWORD(at));
  };
  EXPECT_GE(last_visible(), static_cast<int>(SendMessageW(log_window->edit(), EM_GETLINECOUNT, 0, 0)) - 2)
      << "scrolled to the end";
  // Scrolled up by the reader, it stays there.
  SendMessageW(log_window->edit(), WM_VSCROLL, SB_TOP, 0);
  w.form().add_line("one more");
  EXPECT_EQ(SendMessageW(log_window->edit(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // Opened again, it is the same window.
  w.window().log_command(w.window().log(), MainWindow::kLogOpenWindow);
  EXPECT_EQ(w.window().log_window(), log_window);
}

// Fast Link is kept for the next start.
TEST(Settings, FastLinkIsKeptAcrossTwoStarts) {
  {
    Win32Window first;
    first.start();
    EXPECT_FALSE(first.item_checked(an::kFastLink));
    first.click(an::kFastLink);
    EXPECT_TRUE(first.item_checked(an::kFastLink));
  }
  {
    Win32Window second("", true);
    second.start();
    EXPECT_TRUE(second.item_checked(an::kFastLink));
    EXPECT_TRUE(second.form().fast_link_wanted());
    second.click(an::kFastLink);
  }
  Win32Window third("", true);
  third.start();
  EXPECT_FALSE(third.item_checked(an::kFastLink));
}

TEST(AboutBox, ShowsModallyAndAClickOnItsPictureClosesIt) {
  Win32Window w;
  w.start();
  ModalCloser boxes;
  w.click(an::kAbout);  // returns once the box has closed
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen.front().window_class, AboutBox::kClass);
  EXPECT_TRUE(boxes.seen.front().owner_disabled) << "modal: the main window took no input while it was up";
  EXPECT_FALSE(w.app().AboutForm.visible) << "closed by the click";
  EXPECT_TRUE(IsWindowEnabled(w.window().hwnd())) << "the main window takes input again";
}

// A Help link goes to the browser; one that no browser can open is shown
// in a message box, so it can be copied into one.
TEST(HelpLinks, GoToTheBrowserOrAreShownWhenNoneOpensThem) {
  Win32Window w;
  w.start();
  w.click(kHelpLinks[0].action);
  ASSERT_EQ(w.opened_urls.size(), 1u);
  EXPECT_EQ(w.opened_urls.front(), kHelpLinks[0].url);
  w.browser_opens = false;
  ModalCloser boxes;
  w.click(kHelpLinks[2].action);
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen.front().text, window::no_browser_text(kHelpLinks[2].url));
}

// The window's resources, which this test program carries as the window
// program does: its manifest asks for the common controls' current look,
// per-monitor DPI awareness and the UTF-8 code page; its icon is there at
// every size the window asks for.
TEST(Resources, TheManifestAndTheIconAreTheWindows) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(self, found)));
  const std::string manifest(bytes, SizeofResource(self, found));
  for (const char* part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "PerMonitorV2",
                           "<activeCodePage", ">UTF-8<"})
    EXPECT_THAT(manifest, HasSubstr(part));
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE)
      << "the manifest's DPI awareness is in force";
  for (const int side : {16, 24, 32, 48, 64, 256}) {
    HICON icon = static_cast<HICON>(LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
    EXPECT_NE(icon, nullptr) << side;
    if (icon) DestroyIcon(icon);
  }
}

}  // namespace
}  // namespace updater::win32::testing
