// What each action does when its menu item, shortcut or tool bar button is
// chosen (WM_COMMAND): what it leaves in the log, the status bar, the
// progress bar and the simulated board; the deferred job and its timer; a
// stop, a refused item and a close while a job runs.

#include <windows.h>
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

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
using ::testing::HasSubstr;
using ::testing::Not;

struct CommandCase {
  const char* name;
  const char* action;
  const char* log;  // a line the log gains
  std::function<void(Win32Window&)> check;
};

void PrintTo(const CommandCase& row, std::ostream* os) { *os << row.name; }

class Commands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Commands, DoWhatTheirActionDoes) {
  const CommandCase& c = GetParam();
  Win32Window w;
  w.start();
  w.click(c.action);
  w.pump();
  EXPECT_THAT(w.log_text(), HasSubstr(c.log));
  if (c.check) c.check(w);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, Commands,
    ::testing::Values(
        CommandCase{"read_idcode", an::kJtagReadId, "FPGA ID Code: 023261CF\r\n", nullptr},
        CommandCase{"read_spi_id", an::kSpiId, "SPI Flash ID Code: BF2541\r\n", nullptr},
        CommandCase{"read_chip_serial", an::kChipSerial, "Chip serial: SN-000001\r\n", nullptr},
        CommandCase{"blue_led_on", an::kBlueOn, "",
                    [](Win32Window& w) {
                      EXPECT_FALSE(w.board().pins().led_off);
                      EXPECT_TRUE(w.item_checked(an::kBlueOn));
                      EXPECT_TRUE(w.window().backdrop_led_lit());
                    }},
        CommandCase{"blue_led_off", an::kBlueOff, "",
                    [](Win32Window& w) {
                      EXPECT_TRUE(w.board().pins().led_off);
                      EXPECT_FALSE(w.item_checked(an::kBlueOff)) << "it never shows a mark";
                      EXPECT_FALSE(w.window().backdrop_led_lit());
                    }},
        CommandCase{"tck_low", an::kTckLow, "",
                    [](Win32Window& w) {
                      EXPECT_FALSE(w.board().pins().tck);
                      EXPECT_TRUE(w.item_checked(an::kTckLow));
                    }},
        CommandCase{"tck_high", an::kTckHigh, "",
                    [](Win32Window& w) {
                      EXPECT_TRUE(w.board().pins().tck);
                      EXPECT_TRUE(w.item_checked(an::kTckHigh));
                    }},
        // TMS and TDI levels are held by the host and reach the pins with
        // the next TCK or LED request: the mark says what was set.
        CommandCase{"tms_low", an::kTmsLow, "", [](Win32Window& w) { EXPECT_TRUE(w.item_checked(an::kTmsLow)); }},
        CommandCase{"tdi_low_then_tck", an::kTdiLow, "",
                    [](Win32Window& w) {
                      EXPECT_TRUE(w.item_checked(an::kTdiLow));
                      w.click(an::kTckLow);
                      EXPECT_FALSE(w.board().pins().tdi);
                    }},
        CommandCase{"fast_link", an::kFastLink, "",
                    [](Win32Window& w) {
                      EXPECT_TRUE(w.item_checked(an::kFastLink));
                      EXPECT_TRUE(w.form().fast_link_wanted());
                    }},
        // A disabled action does nothing: no firmware update without an
        // UPD file and a programmer in firmware update mode.
        CommandCase{"disabled", an::kFirmwareUpdate, "",
                    [](Win32Window& w) { EXPECT_EQ(w.log_text(), ""); }}),
    [](const ::testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

// The SPI flash update from the chosen file: what the flash holds after it,
// the status and the progress bar, shown while it runs.
TEST(Commands, UpdateSpiFlashWritesTheChosenFileAndShowsItsProgress) {
  Win32Window w;
  w.start();
  updater::testing::TempFolder folder;
  const std::vector<uint8_t> image = updater::testing::random_bytes(0x10000, 3);
  w.files.next_open = ChosenFile{folder.write("image.spi", image), 2};
  w.click(an::kOpen);
  EXPECT_FALSE(w.progress_visible()) << "hidden until the first progress";
  w.click(an::kSpiUpdate);
  EXPECT_TRUE(w.progress_visible());
  EXPECT_EQ(w.progress_position(), 100);
  EXPECT_EQ(w.status_text(0), "Done...");
  const auto flash = w.board().spi_flash().chip().memory();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// "Verify SPI Flash" compares the chosen file with the flash.
TEST(Commands, VerifySpiFlashComparesTheChosenFileWithTheFlash) {
  Win32Window w;
  w.start();
  updater::testing::TempFolder folder;
  const std::vector<uint8_t> image = updater::testing::random_bytes(3000, 4);
  w.files.next_open = ChosenFile{folder.write("image.spi", image), 2};
  w.click(an::kOpen);
  w.click(an::kSpiUpdate);
  w.click(an::kSpiVerify);
  EXPECT_THAT(w.log_text(), HasSubstr("SPI flash verified: 3000 bytes match."));
  std::vector<uint8_t> changed = image;
  changed[0x100] ^= 0x01;
  w.board().spi_flash().chip().poke(0, changed);
  w.click(an::kSpiVerify);
  EXPECT_THAT(w.log_text(), HasSubstr("Verify failed: 1 of 3000 bytes differ, the first at 0x000100"));
  EXPECT_THAT(w.status_text(0), HasSubstr("Failed: "));
}

// "Update Programmer Firmware" with the programmer in firmware update mode
// and a UPD file chosen: the code lands in the programmer.
TEST(Commands, UpdateProgrammerFirmwareWritesTheCodeThroughTheBootloader) {
  Win32Window w("mode=bootloader");
  w.start();
  EXPECT_EQ(w.window().label_text(MainWindow::Label::Connection), L"Connected: Firmware update mode");
  updater::testing::TempFolder folder;
  const std::vector<uint8_t> code = updater::testing::random_bytes(0x1800, 5);
  w.files.next_open = ChosenFile{folder.write("code.upd", code), 3};
  w.click(an::kOpen);
  ASSERT_TRUE(w.item_enabled(an::kFirmwareUpdate));
  w.click(an::kFirmwareUpdate);
  const auto memory = w.board().bootloader().code_memory();
  EXPECT_TRUE(std::equal(code.begin() + 0x1000, code.end(), memory.begin() + 0x1000));
  // Its running counter shows its last value only.
  EXPECT_THAT(w.log_text(), HasSubstr("Erasing device\r\nPage 64 of 64 done\r\n"));
  EXPECT_THAT(w.log_text(), HasSubstr("Code started"));
}

// A failure says so in the status bar, with its cause.
TEST(Commands, AFailureShowsItsCauseInTheStatusBar) {
  Win32Window w;
  w.start();
  updater::testing::TempFolder folder;
  w.files.next_open = ChosenFile{folder.write("empty.spi", std::vector<uint8_t>{}), 2};
  w.click(an::kOpen);
  w.click(an::kSpiUpdate);
  EXPECT_THAT(w.status_text(0), HasSubstr("Failed: the SPI file"));
  EXPECT_THAT(w.status_text(0), HasSubstr("is empty; nothing was erased"));
  EXPECT_EQ(w.status_text(1), "") << "the second panel is never written";
}

// ---- the FPGA job and its timer ------------------------------------------------------------

class FpgaJob : public ::testing::Test {
 protected:
  // A window on the smallest part, its DAT file chosen; `sim` adds board
  // options.
  void open(const std::string& sim = "") {
    w = std::make_unique<Win32Window>(std::string(updater::testing::kSmallPartOption) + (sim.empty() ? "" : "," + sim));
    w->start();
    w->files.next_open = ChosenFile{folder.write("top.dat", tools::build_dat(design)), 1};
    w->click(an::kOpen);
  }
  const tools::Design design = updater::testing::small_design();
  updater::testing::TempFolder folder;
  std::unique_ptr<Win32Window> w;
};

TEST_F(FpgaJob, TheJobStartsAtTheFirstTimerTickAfterTheClick) {
  open();
  w->click(an::kFpgaUpdate);
  EXPECT_EQ(w->form().job.run_flag, 1);
  EXPECT_THAT(w->log_text(), Not(HasSubstr("Done... Success!"))) << "nothing runs before the tick";
  w->tick();
  EXPECT_EQ(w->form().job.run_flag, 0);
  EXPECT_EQ(w->status_text(0), "Done... Success!");
  EXPECT_TRUE(w->progress_visible());
  // What landed in the FPGA: the design's rows.
  const sim::FpgaMemory& memory = w->board().fpga().memory();
  for (uint32_t r = 0; r < design.part.row_count; ++r) {
    const auto row = memory.row(r);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), design.rows[r].begin())) << "row " << r;
  }
  // A second tick has no job to start.
  const std::string log = w->log_text();
  w->tick();
  EXPECT_EQ(w->log_text(), log);
}

// A Test item chosen while the job runs reaches the window through the
// job's message pump: it is refused, and its mark stays as it was.
TEST_F(FpgaJob, ATestItemChosenDuringTheJobIsRefused) {
  open("transfer_us=50");
  w->click(an::kFpgaUpdate);
  w->post_click(an::kBlueOn);
  w->tick();
  EXPECT_THAT(w->log_text(), HasSubstr("Busy: the FPGA job is still running; Blue LED On was not started."));
  EXPECT_FALSE(w->item_checked(an::kBlueOn));
  EXPECT_TRUE(w->board().pins().led_off) << "the LED was not switched";
  EXPECT_EQ(w->status_text(0), "Done... Success!") << "the job went on";
}

// Stop (the menu item, or Esc through the window's shortcuts), taken by the
// job's message pump, ends the job at its next safe point.
TEST_F(FpgaJob, StopDuringTheJobEndsItAtASafePoint) {
  for (const bool by_key : {false, true}) {
    open("transfer_us=50");
    w->click(an::kFpgaUpdate);
    if (by_key) {
      PostMessageW(w->window().hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
    } else {
      w->post_click(an::kStop);
    }
    w->tick();
    EXPECT_EQ(w->status_text(0), "Stopped") << (by_key ? "Esc" : "the menu");
    EXPECT_EQ(w->progress_position(), 0);
    EXPECT_FALSE(w->board().fpga().device()->programming_mode()) << "the exit sequence ran";
    EXPECT_THAT(w->log_text(), HasSubstr("ERROR: Stopped on request"));
  }
}

// Closing the window during the job asks the job to stop; the window goes
// once the job has ended.
TEST_F(FpgaJob, ClosingTheWindowDuringTheJobStopsItAndThenCloses) {
  open("transfer_us=50");
  w->click(an::kFpgaUpdate);
  PostMessageW(w->window().hwnd(), WM_CLOSE, 0, 0);
  bool open_in_job = false;
  const auto pump = w->form().face.process_pending;
  w->form().face.process_pending = [&] {
    pump();
    if (w->form().session().busy() && w->window().hwnd()) open_in_job = true;
  };
  w->tick();
  EXPECT_TRUE(open_in_job) << "the window stayed while the job ran";
  EXPECT_THAT(w->log_text(), HasSubstr("ERROR: Stopped on request"));
  EXPECT_FALSE(w->board().fpga().device()->programming_mode());
  w->form().face.process_pending = pump;
  w->pump();  // the close it asked for again
  EXPECT_EQ(w->window().hwnd(), nullptr) << "the window has gone";
}

TEST(Commands, ExitClosesTheWindow) {
  Win32Window w;
  w.start();
  w.click(an::kExit);
  w.pump();
  EXPECT_EQ(w.window().hwnd(), nullptr);
}

}  // namespace
}  // namespace updater::win32::testing
