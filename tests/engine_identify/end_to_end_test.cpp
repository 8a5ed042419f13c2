// Identification and device information through the whole path: window
// model, programmer link, JTAG port and the simulated board's FPGA.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/files.h"
#include "support/sim_fixture.h"
#include "tools/dat_builder.h"

namespace engine_test {
namespace {

using updater::tools::DatBuilder;

// The DAT file of one run, in a folder whose name has a space, as users'
// folders may.
class DatFile {
 public:
  // Writes the file at once. The object must stay alive while the engine runs, because it owns the
  // folder.
  explicit DatFile(const DatBuilder& dat) : path_(folder_.write("design.dat", dat.build())) {}
  std::string argument() const { return updater::engine::engine_file_argument(path_); }

 private:
  // Must stay declared before path_: members are initialised in this order, and the constructor
  // calls folder_.write() to obtain path_.
  updater::testing::TempFolder folder_{"engine identify"};
  std::string path_;
};

// Runs one engine action on the rig's board; the non-empty log lines it
// added (every engine text starts a line of its own with CR LF, which the
// log shows as an empty line before it). `sent` collects the instructions
// that reached the FPGA.
std::vector<std::string> run(updater::testing::SimRig& rig, const std::string& action, const DatBuilder& dat,
                             std::vector<uint8_t>* sent = nullptr) {
  // The hook keeps the caller's pointer and is not removed here, so the vector must last as long
  // as instructions can reach the board.
  if (sent) rig.board->tap().on_instruction = [sent](uint8_t op) { sent->push_back(op); };
  // The log belongs to the rig and not to this run, so the lines already present are counted here
  // and cut off below.
  const std::size_t before = rig.log_lines().size();
  DatFile file(dat);
  // entry_result is 0 even for the runs below that log an ERROR line. The outcome of the action
  // has to be read from the log or the status panel.
  EXPECT_EQ(rig.form().session().run_engine({"-a" + action, file.argument()}).entry_result, 0);
  std::vector<std::string> lines = rig.log_lines();
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  std::erase(lines, std::string());
  return lines;
}

// Compares whole lines, so a text that is only part of a longer line does not count.
bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The file's IDCODE differs from the board's only in the top byte, 0x02 against 0x1B and 0x03
// against 0x23, and is still accepted. The logged value is the one the board reports.
TEST(EndToEnd, ReadIdcodeOnFamilyAAndFamilyBBoards) {
  struct Case {
    const char* options;
    uint32_t dat_idcode;
    const char* line;
    // Both sequences are the same except for 0xC0, 0xF9, 0xBF after 0x80, the three instructions
    // that check_factory_row sends in its own test.
    std::vector<uint8_t> sent;
  } cases[] = {
      {"idcode=0x1B9121CF", 0x029121CF, "IDCODE: 1B9121CF", {0x0F, 0x01, 0xC0, 0x80, 0xA4, 0x0F, 0x81, 0xFF, 0x07}},
      // A key-check part: its factory row is read on entry.
      {"idcode=0x2353A1CF", 0x0353A1CF, "IDCODE: 2353A1CF",
       {0x0F, 0x01, 0xC0, 0x80, 0xC0, 0xF9, 0xBF, 0xA4, 0x0F, 0x81, 0xFF, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    updater::testing::SimRig rig(c.options);
    std::vector<uint8_t> sent;
    const std::vector<std::string> lines = run(rig, "read_idcode", DatBuilder().set_idcode(c.dat_idcode), &sent);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_EQ(rig.form().sb.panel(0), "Done... Success!");
    EXPECT_EQ(sent, c.sent);
    // Guards the pointer used by the next two expectations; a null device ends the test here.
    ASSERT_NE(rig.board->fpga().device(), nullptr);
    EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
    // One wake-up, together with programming mode being off, shows that the exit sequence ran
    // exactly once.
    EXPECT_EQ(rig.board->fpga().device()->wake_ups(), 1u);
  }
}

// Here the codes also differ below the top byte, 0x9121CF against 0x53A1CF, so the file is
// refused. The error is the only line, with no IDCODE printed, and programming mode is off
// afterwards.
TEST(EndToEnd, ReadIdcodeWithTheWrongFileIsAnIdcodeMismatch) {
  updater::testing::SimRig rig("idcode=0x029121CF");
  const std::vector<std::string> lines = run(rig, "read_idcode", DatBuilder().set_idcode(0x0353A1CF));
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR: JTAG ID CODE Mismatch"});
  EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
}

// A board whose UROW, FlashROM, factory row and security register hold known
// values.
void fill_device(updater::testing::SimRig& rig) {
  auto& memory = rig.board->fpga().memory();
  auto& urow = memory.urow();
  urow.fill(0);
  const uint8_t name[9] = {'d', 'e', 's', 'i', 'g', 'n', '_', 'A', '7'};
  // The nine name bytes fill urow[4] to urow[12]. They must be copied before the next line, which
  // adds a bit to the last of them.
  std::copy(std::begin(name), std::end(name), urow.begin() + 4);
  // '7' is 0x37 and becomes 0xB7, which is why the expected design name ends in B7. Bits 1 and 3
  // of the cycle count make 2 + 8 = 10.
  urow[12] |= 0x80;  // cycle count bit 1
  urow[13] = 0x02;   // cycle count bit 3
  // The checksum is printed byte by byte in this order, as "34 12", and not as the number 0x1234.
  urow[14] = 0x34;
  urow[15] = 0x12;
  // Each page gets its own number in both hex digits, page 7 being 0x77, so the log shows which
  // page a line came from.
  for (uint32_t page = 0; page < 8; ++page) memory.flashrom_page(page).fill(static_cast<uint8_t>(0x10 * page + page));
}

TEST(EndToEnd, DeviceInfoOnAFamilyABoard) {
  // 0x103 has three bits set, and three protection lines are expected under the security setting.
  updater::testing::SimRig rig("idcode=0x029121CF,usercode=0xCAFE0042,lock=0x103,fsn=000102030405060708090A0B0C0D0E0F");
  fill_device(rig);
  const std::vector<std::string> lines = run(rig, "device_info", DatBuilder().set_idcode(0x029121CF));
  // The FlashROM pages are expected from 7 down to 0, while the bytes of the FSN keep the order of
  // the option string.
  const std::vector<std::string> expected = {
      "Expected SILSIG: CAFE0042",
      "User information: ",
      "CYCLE COUNT: 10",
      "CHECKSUM = 34 12",
      "Design Name = 64 65 73 69 67 6E 5F 41 B7",
      "==================================================",
      "FlashROM Information: ",
      "77 77 77 77 77 77 77 77 77 77 77 77 77 77 77 77",
      "66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 66",
      "55 55 55 55 55 55 55 55 55 55 55 55 55 55 55 55",
      "44 44 44 44 44 44 44 44 44 44 44 44 44 44 44 44",
      "33 33 33 33 33 33 33 33 33 33 33 33 33 33 33 33",
      "22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22",
      "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "==================================================",
      "FSN: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
      "Security Setting : ",
      "Array Write/Erase protected by pass key.",
      "Array Verify protected by pass key.",
      "Encrypted FPGA Array Programming Enabled.",
      "==================================================",
  };
  // Compares the complete list, so a missing, additional or reordered line fails the test.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rig.form().sb.panel(0), "Done... Success!");
  EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
}

TEST(EndToEnd, DeviceInfoOnAFamilyBBoardWithReadProtectedFlashRom) {
  // 0x13001B has seven bits set, matching the seven protection lines. The user code 0x00000001 is
  // printed as "1", without leading zeros.
  updater::testing::SimRig rig("idcode=0x032141CF,usercode=0x00000001,lock=0x13001B,fsn=FFEEDDCCBBAA88887766554433221100");
  // The FlashROM pages are filled here as well, yet the expected log has no FlashROM section at
  // all: read protection leaves out the heading and the data.
  fill_device(rig);
  const std::vector<std::string> lines = run(rig, "device_info", DatBuilder().set_idcode(0x032141CF));
  const std::vector<std::string> expected = {
      "Expected SILSIG: 1",
      "User information: ",
      "CYCLE COUNT: 10",
      "CHECKSUM = 34 12",
      "Design Name = 64 65 73 69 67 6E 5F 41 B7",
      "==================================================",
      "FSN: FF EE DD CC BB AA 88 88 77 66 55 44 33 22 11 00",
      "Security Setting : ",
      "FlashROM Write/Erase protected by pass key.",
      "FlashROM Read protected by pass key.",
      "Encrypted FPGA Array Programming Enabled.",
      "NVM block 0 Write protected by pass key.",
      "NVM block 0 Read protected by pass key.",
      "NVM block 1 Write protected by pass key.",
      "NVM block 1 Read protected by pass key.",
      "==================================================",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rig.form().sb.panel(0), "Done... Success!");
}

// The detection text comes before the action fails with error 150. When the key test itself fails,
// the run ends with the AES key error instead and never gets as far as 150.
TEST(EndToEnd, DualKeyBoardIsDetectedBeforeAnActionWithoutRoutine) {
  struct Case {
    const char* options;
    const char* detected;
    const char* error;
  } cases[] = {
      {"idcode=0x0353A1CF", "Single Key Device Detected...", "ERROR: 150"},
      {"idcode=0x0353A1CF,dual_key=1", "Dual Key Device Detected...", "ERROR: 150"},
      {"idcode=0x0353A1CF,key_test_fail=1", "Failed to verify AES Sec...", "ERROR: AES Key not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    updater::testing::SimRig rig(c.options);
    const std::vector<std::string> lines = run(rig, "program_nvm", DatBuilder().set_idcode(0x0353A1CF));
    // Streams the whole log into the failure message, as has_line alone would only report false.
    EXPECT_TRUE(has_line(lines, "Checking for Dual Key Device...")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, c.detected));
    EXPECT_EQ(lines.back(), c.error);
    EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
    // Key 0 must be selected again at the end, also when a dual key was found or the key test
    // failed.
    EXPECT_EQ(rig.board->fpga().device()->key_selector(), 0);
  }
}

// The four instructions are the start of the successful read_idcode sequence. None of the later
// ones follow, neither the read nor the exit, because programming mode was never entered.
TEST(EndToEnd, RefusedProgrammingModeLeavesTheDeviceWithoutExit) {
  updater::testing::SimRig rig("idcode=0x029121CF,entry_fail=1");
  std::vector<uint8_t> sent;
  const std::vector<std::string> lines = run(rig, "read_idcode", DatBuilder().set_idcode(0x029121CF), &sent);
  EXPECT_EQ(lines, std::vector<std::string>{"ERROR: 25"});
  EXPECT_EQ(sent, (std::vector<uint8_t>{0x0F, 0x01, 0xC0, 0x80}));
}

}  // namespace
}  // namespace engine_test
