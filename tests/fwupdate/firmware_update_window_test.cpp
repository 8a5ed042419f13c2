// "Update Programmer Firmware" from the window against a simulated board in
// firmware update mode: the action, the log, the code memory, and the
// programmer coming back in JTAG programmer mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "fwupdate_rig.h"
#include "support/sim_fixture.h"

namespace updater::testing {
namespace {

// Eight-byte blocks of code from 1000h on. The image is 1000h + 800 = 4896 bytes long, and the
// count also enters the expected pause time below.
constexpr std::size_t kBlocks = 100;

struct FirmwareUpdateWindow : ::testing::Test {
  TempFolder folder;
  SimRig rig{"mode=bootloader,bl=5,fw=4,fw_after=6"};
  std::vector<uint8_t> image = code_image(0x1000 + 8 * kBlocks);

  void choose_upd_file() { rig.form().fodAccept(folder.write("new.upd", image), updater::OpenFilter::Upd); }
  bool code_written() const {
    const auto mem = rig.board->bootloader().code_memory();
    return std::equal(image.begin() + 0x1000, image.end(), mem.begin() + 0x1000);
  }
};

TEST_F(FirmwareUpdateWindow, UpdateWritesTheCodeAndTheProgrammerComesBackInJtagMode) {
  ASSERT_EQ(rig.form().session().dev_mode(), updater::DevMode::FirmwareUpdate);
  EXPECT_EQ(rig.form().lbl_version.text(), "Updater v 1.5");
  choose_upd_file();
  ASSERT_TRUE(rig.form().actions.find("act_firmware_update")->enabled);

  const uint64_t before_ns = rig.clock.now_ns();
  ASSERT_EQ(rig.form().actions.execute("act_firmware_update"), platform::ActionOutcome::Succeeded);

  EXPECT_EQ(rig.log_lines().back(), "Code started");
  EXPECT_TRUE(code_written());
  EXPECT_EQ(rig.clock.now_ns() - before_ns, (65u * 5u + kBlocks) * 1000000u);  // pauses, not real sleeps
  EXPECT_EQ(rig.trace.back().rfind("> 01 30 00", 0), 0u);

  rig.refresh();
  EXPECT_EQ(rig.form().lbl_connection.text(), "Connected: JTAG Programmer mode (FPGA/SPI)");
  EXPECT_EQ(rig.form().session().dev_mode(), updater::DevMode::JtagProgrammer);
  EXPECT_EQ(rig.form().lbl_version.text(), "Programmer Firmware v 1.6");
}

TEST_F(FirmwareUpdateWindow, MissingReplyMidWriteLeavesTheProgrammerInFirmwareUpdateMode) {
  choose_upd_file();
  // Replies so far: the connection's version; then version, start, end, 65
  // erases, and the writes.
  rig.board->faults().fail_fetch_at = static_cast<int64_t>(rig.board->replies_fetched()) + 3 + 65 + 40;
  // After 3 + 65 + 40 further replies the next one is lost, the reply to the 41st write. Its
  // address is 1000h + 40 × 8 = 1140h, as in the message below.
  rig.form().actions.execute("act_firmware_update");

  const auto lines = rig.log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "Error: no answer from the bootloader to the write at 1140h; the update stopped and the new code was "
            "not started.");
  EXPECT_THAT(lines.back(), ::testing::HasSubstr("Error: the programmer did not answer (the reply to request"));
  // No start request may go out after a lost reply, or the board would run half-written code.
  EXPECT_TRUE(std::none_of(rig.trace.begin(), rig.trace.end(),
                           [](const std::string& t) { return t.rfind("> 01 30", 0) == 0; }));
  EXPECT_EQ(rig.board->mode(), sim::ProgrammerMode::Bootloader);
  // 41 and not 40: the board carried out the last write, and only its reply was lost.
  EXPECT_EQ(rig.board->bootloader().blocks_written(), 41u);
  rig.refresh();
  EXPECT_EQ(rig.form().lbl_connection.text(), "Connected: Firmware update mode");
}

}  // namespace
}  // namespace updater::testing
