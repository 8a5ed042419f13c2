// The simulated FPGA programmed and verified by the engine from DAT files
// made by the design builder, and the device's contents compared with the
// design afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "fpga_rig.h"
#include "sim/board.h"
#include "support/files.h"
#include "tools/dat_builder.h"

namespace sim_fpga_test {
namespace {

namespace cipher = updater::sim::cipher;
using updater::sim::FpgaFamily;
using updater::sim::FpgaMemory;
using updater::tools::build_dat;
using updater::tools::Design;
using updater::tools::DesignOptions;
using updater::tools::NvmSegment;

// ASSERT_TRUE leaves only this helper, at the first wrong row: rlock is then not compared, and the
// calling test goes on.
void expect_array(const FpgaMemory& m, const Design& d) {
  for (uint32_t r = 0; r < d.part.row_count; ++r) {
    const auto row = m.row(r);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), d.rows[r].begin())) << "row " << r;
  }
  EXPECT_TRUE(std::equal(m.rlock().begin(), m.rlock().end(), d.rlock.begin()));
}

// Pages outside page_mask must be erased, not merely ignored: with a mask of 0x81, pages 0 and 7
// are compared with the design and pages 1 to 6 must hold 0xFF in each byte.
void expect_flashrom(const FpgaMemory& m, const Design& d) {
  for (uint32_t p = 0; p < 8; ++p) {
    const auto expected = (d.page_mask >> p) & 1u ? d.flashrom[p] : std::array<uint8_t, 16>{};
    if ((d.page_mask >> p) & 1u)
      EXPECT_EQ(m.flashrom_page(p), expected) << "page " << p;
    else
      EXPECT_TRUE(std::all_of(m.flashrom_page(p).begin(), m.flashrom_page(p).end(), [](uint8_t b) { return b == 0xFF; }))
          << "page " << p;
  }
}

// Word k of a segment sits at word k % 32 of page start + k / 32.
void expect_nvm(const FpgaMemory& m, const Design& d) {
  for (const auto& block : d.nvm) {
    if (!block.present) continue;
    // For a segment that starts at page 40, k = 40 lands on page 41, word 8.
    for (std::size_t s = 0; s < block.segments.size(); ++s)
      for (uint32_t k = 0; k < block.segments[s].words; ++k)
        ASSERT_EQ(m.nvm_word(block.segments[s].page() + k / 32, k % 32), block.words[s][k]) << "segment " << s << " word " << k;
  }
}

// The name takes bytes 4 to 11 and the low six bits of byte 12, so its ninth byte is compared
// under 0x3F. The checksum sits in bytes 14 and 15, low byte first.
void expect_urow_design(const FpgaMemory& m, const Design& d) {
  const auto& urow = m.urow();
  EXPECT_TRUE(std::equal(d.name.begin(), d.name.begin() + 8, urow.begin() + 4));
  EXPECT_EQ(urow[12] & 0x3F, d.name[8] & 0x3F);
  EXPECT_EQ(urow[14] | urow[15] << 8, d.checksum);
}

// Fills each kind of memory from one unencrypted design: the array, FlashROM pages 0 and 7 (0x81),
// segments in two NVM blocks and the security settings. The 64-word segment spans two pages, and
// access 5 is what the test later reads back from page 40.
DesignOptions everything_plain() {
  DesignOptions o;
  o.flashrom_mask = 0x81;
  o.nvm[0].present = true;
  o.nvm[0].segments = {NvmSegment{10 << 8, 64}, NvmSegment{(20 << 8) | 8, 32}};
  o.nvm[1].present = true;
  o.nvm[1].access = 5;
  o.nvm[1].segments = {NvmSegment{40 << 8, 32}};
  o.security = true;
  o.program_aes_key = true;
  o.user_lock = 0x000123;
  return o;
}

TEST(SimFpgaProgram, PlainDesignProgramsEveryMemoryAndVerifies) {
  FpgaRig rig(kSmallB);
  const Design d = design_for(kSmallB, everything_plain());
  const Bytes dat = build_dat(d);

  ASSERT_EQ(rig.run("program", dat), 0) << rig.log();
  expect_array(rig.memory(), d);
  expect_flashrom(rig.memory(), d);
  expect_nvm(rig.memory(), d);
  expect_urow_design(rig.memory(), d);
  EXPECT_EQ(rig.memory().nvm_access(40), 5);
  EXPECT_EQ(rig.memory().pass_key(), d.pass_key);
  EXPECT_EQ(rig.memory().aes_key(), d.aes_key);
  EXPECT_EQ(rig.memory().silsig(), d.silsig);
  EXPECT_EQ(rig.memory().user_lock() & 0x3F7FFF, d.user_lock);  // bit 15 always set by the engine

  EXPECT_EQ(rig.run("verify", dat), 0) << rig.log();
  EXPECT_EQ(rig.run("verify_device_info", dat), 0) << rig.log();
}

TEST(SimFpgaProgram, VerifyOfAnotherDesignFindsTheFirstRow) {
  FpgaRig rig(kSmallA);
  ASSERT_EQ(rig.run("program", build_dat(design_for(kSmallA))), 0) << rig.log();
  DesignOptions other;
  other.seed = 2;
  EXPECT_EQ(rig.run("verify", build_dat(design_for(kSmallA, other))), 11);
  // Rows are checked from the highest number down, so on this part of 625 rows (0 to 624) the
  // first mismatch is in row 624.
  EXPECT_NE(rig.log().find("\r\nVerify 0 failed\r\nRow Number : 624"), std::string::npos) << rig.log();
}

TEST(SimFpgaProgram, SecurityFileThenEncryptedFileOnTheSameDevice) {
  FpgaRig rig(kSmallB);
  DesignOptions encrypted;
  encrypted.encrypted_array = true;
  encrypted.flashrom_mask = 0x05;
  encrypted.encrypted_flashrom = true;
  encrypted.nvm[0].present = true;
  encrypted.nvm[0].encrypted = true;
  encrypted.nvm[0].segments = {NvmSegment{7 << 8, 64}};
  // Built before the security file, because that file must carry this design's AES key: the device
  // decrypts with the key it already holds.
  const Design enc = design_for(kSmallB, encrypted);

  // The key and the lock that enables encrypted programming come first.
  DesignOptions keys;
  keys.array = false;
  keys.security = true;
  keys.program_aes_key = true;
  keys.aes_key = enc.aes_key;
  keys.pass_key = cipher::Key{};
  keys.user_lock = updater::tools::lock_enabling_encryption(FpgaFamily::B, true, true, true, false);
  ASSERT_EQ(rig.run("program", build_dat(design_for(kSmallB, keys))), 0) << rig.log();

  ASSERT_EQ(rig.run("program", build_dat(enc)), 0) << rig.log();
  expect_array(rig.memory(), enc);
  expect_flashrom(rig.memory(), enc);
  expect_nvm(rig.memory(), enc);
  EXPECT_EQ(rig.run("verify", build_dat(enc)), 0) << rig.log();
}

// Starts from a device that already holds the key and the lock for encrypted programming, so the
// tests need no security file first.
class EncryptedRig : public ::testing::Test {
 protected:
  EncryptedRig() : design(make()), rig(kSmallB, settings()) {}

  static DesignOptions options() {
    DesignOptions o;
    o.encrypted_array = true;
    return o;
  }
  static Design make() { return design_for(kSmallB, options()); }
  FpgaSettings settings() const {
    FpgaSettings s;
    s.aes_key = design.aes_key;
    s.user_lock = updater::tools::lock_enabling_encryption(FpgaFamily::B, true, false, false, false);
    return s;
  }

  // design must stay declared above rig: settings() reads design.aes_key while rig is being built.
  Design design;
  FpgaRig rig;
};

TEST_F(EncryptedRig, RightKeyProgramsAndVerifies) {
  ASSERT_EQ(rig.run("program", build_dat(design)), 0) << rig.log();
  expect_array(rig.memory(), design);
  EXPECT_EQ(rig.run("verify", build_dat(design)), 0) << rig.log();
}

TEST_F(EncryptedRig, WrongDeviceKeyFailsTheKeyCheck) {
  // The key check itself must notice the replaced key: the job ends with 31 and the array is still
  // blank, so no row was written with wrongly decrypted data.
  rig.memory().set_aes_key(cipher::Key{9, 9, 9});
  EXPECT_EQ(rig.run("program", build_dat(design)), 31);
  EXPECT_TRUE(rig.memory().array_blank());
}

TEST_F(EncryptedRig, TamperedRowFailsAuthenticationBeforeAnyErase) {
  updater::tools::DatBuilder dat = updater::tools::dat_builder_for(design);
  Bytes rows = *dat.block(updater::tools::kBlockArray);
  // A row takes 32 bytes for each of the 3 blocks, so the offset is 40 * 96 + 5 = 3845. Rows are
  // stored from the highest number down, which makes this row 1203.
  rows[40 * 32 * 3 + 5] ^= 0x10;  // a byte of row 1243 - 40
  dat.set_block(updater::tools::kBlockArray, rows);
  // A mark that an erase would turn into 0xFF. Finding it still 0x00 afterwards shows that
  // authentication came before the erase.
  rig.memory().row(0)[0] = 0x00;

  EXPECT_EQ(rig.run("program", dat.build()), 18);
  EXPECT_NE(rig.log().find("\r\nFailed to authenticate the encrypted data.\r\n"), std::string::npos) << rig.log();
  EXPECT_EQ(rig.memory().row(0)[0], 0x00);
}

TEST(SimFpgaProgram, DualKeyPartTakesAPlainDesignThroughTheFactoryKey) {
  FpgaSettings s;
  s.dual_key = true;
  FpgaRig rig(kKeyCheckA, s);
  DesignOptions o;
  o.dual_key_plain = true;
  const Design d = design_for(kKeyCheckA, o);
  ASSERT_EQ(rig.run("program", build_dat(d)), 0) << rig.log();
  EXPECT_NE(rig.log().find("\r\nDual Key Device Detected..."), std::string::npos);
  expect_array(rig.memory(), d);
}

// ---- faults: every failure the engine reports is reachable ----

struct FaultCase {
  const char* name;
  const char* options;  // as given to the board's --sim option
  uint32_t idcode;
  DesignOptions design;
  int error;
  const char* text;  // expected in the log; empty for a failure without text
};

void PrintTo(const FaultCase& row, std::ostream* os) { *os << row.name; }

DesignOptions with_flashrom() {
  DesignOptions o;
  o.flashrom_mask = 0x03;
  return o;
}

// 64 words from the start of page fill it and the next one. With the array left out, no array step
// can fail first.
DesignOptions with_nvm(uint32_t page) {
  DesignOptions o;
  o.array = false;
  o.nvm[0].present = true;
  o.nvm[0].segments = {NvmSegment{page << 8, 64}};
  return o;
}

DesignOptions with_security() {
  DesignOptions o;
  o.array = false;
  o.security = true;
  return o;
}

// The key bytes 1, 2, 3 are those in the aes_key option of the "authentication" case, so the
// engine passes the key check and gets as far as the faulty row.
DesignOptions encrypted_array() {
  DesignOptions o;
  o.encrypted_array = true;
  o.security = true;
  o.aes_key = cipher::Key{1, 2, 3};
  return o;
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EngineReportsTheFailure) {
  const FaultCase& c = GetParam();
  auto kv = updater::sim::KeyValues::parse(c.options);
  ASSERT_TRUE(kv) << kv.cause();
  FpgaRig rig(c.idcode, FpgaSettings::from_options(*kv));
  ASSERT_EQ(kv->status().cause(), "");
  ASSERT_TRUE(kv->leftover().empty());

  EXPECT_EQ(rig.run("program", build_dat(design_for(c.idcode, c.design))), c.error) << rig.log();
  if (*c.text) {
    EXPECT_NE(rig.log().find(c.text), std::string::npos) << rig.log();
  }
}

// Each entry pairs device settings with a design that reaches the step concerned. Some are
// counterparts: nvm_busy=4 passes where nvm_busy=never gives 7, and the NVM design at page 2097
// fails with 153 for marker B but passes for marker X. Where a row is made to fail, its number
// must appear in the log, as in row_fail=5 and "at row 5".
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(
        FaultCase{"entry_check", "entry_fail=1", kSmallA, {}, 25, ""},
        FaultCase{"erase_never_done", "erase_busy=never", kSmallA, with_security(), 8, "\r\nFailed Erase Operation"},
        FaultCase{"busy_then_done", "status_busy=3,erase_busy=20,nvm_busy=4", kSmallA, with_nvm(3), 0, ""},
        FaultCase{"row_program", "row_fail=5", kSmallA, {}, 10, "\r\nFailed to program FPGA Array at row 5"},
        FaultCase{"row_verify", "verify_fail=7", kSmallA, {}, 11, "\r\nVerify 0 failed\r\nRow Number : 7"},
        FaultCase{"urow_status", "urow_fail=status", kSmallA, {}, 24, "\r\nFailed UROW programming"},
        FaultCase{"urow_readback", "urow_fail=readback", kSmallA, {}, 24, "\r\nFailed UROW programming"},
        FaultCase{"flashrom_verify", "flashrom_fail=1", kSmallA, with_flashrom(), 20, ""},
        FaultCase{"nvm_busy_forever", "nvm_busy=never", kSmallA, with_nvm(3), 7, ""},
        FaultCase{"security_readback", "security_fail=1", kSmallB, with_security(), 16, ""},
        FaultCase{"pass_key_refused", "passkey_reject=1", kSmallA, with_security(), 35, ""},
        FaultCase{"authentication", "auth_fail_row=600,aes_key=01020300000000000000000000000000", kSmallA, encrypted_array(), 18,
                  "\r\nFailed to authenticate the encrypted data.\r\n"},
        FaultCase{"key_test", "key_test_fail=1", kKeyCheckA, {}, 31, "\r\nFailed to verify AES Sec..."},
        FaultCase{"calibration_overlap", "calibrated=B", kSmallA, with_nvm(2097), 153, "\r\nCalibration overlap detected..."},
        FaultCase{"not_a_calibration_marker", "calibrated=X", kSmallA, with_nvm(2097), 0, ""},
        FaultCase{"protected_device", "pass_key=0102030405060708090A0B0C0D0E0F10,lock=0x300", kSmallA, {}, 154, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- row-group select vector on the row-select part ----

void load_plain_row(FpgaRig& rig, const Bytes& row) {
  rig.instruction(updater::sim::FpgaDevice::kOpRowData);
  // 26-bit scans do not line up with bytes, so each chunk is repacked from its own bit 0: the
  // second chunk starts at bit 26, which is bit 2 of byte 3. The row length must be a multiple of
  // 26 bits, or the last chunk would read past the end; a block of 26 bytes gives exactly 8
  // chunks.
  for (std::size_t bit = 0; bit < row.size() * 8; bit += 26) {
    Bytes chunk(4, 0);
    for (std::size_t i = 0; i < 26; ++i)
      if ((row[(bit + i) / 8] >> ((bit + i) % 8)) & 1u) chunk[i / 8] |= uint8_t(1u << (i % 8));
    rig.write(26, chunk);
  }
}

// A segment whose word count is not a multiple of 32 ends with a partial
// page: the engine programs it after its last word, and the device keeps
// those words from word 0 of the page and leaves the rest of it erased.
TEST(SimFpgaNvm, PartialLastPageOfASegmentIsProgrammedAndVerifies) {
  FpgaRig rig(kSmallB);
  constexpr uint32_t kPage = 40, kWords = 40;
  constexpr uint32_t kAddress = kPage << 8;
  Bytes data;
  std::vector<uint32_t> words;
  // Each word has its own value, such as 0xA5010101 for word 1, so a word stored in the wrong
  // place shows up. The largest, at w = 39, is 0xA5272727 and does not carry into the top byte.
  // The bytes of a word go out lowest first.
  for (uint32_t w = 0; w < kWords; ++w) {
    words.push_back(0xA5000000u | (w * 0x10101u));
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(words.back() >> (8 * i)));
  }
  // Block 9 holds the word count, block 11 the start address low byte first (40 << 8 is 0x2800, so
  // 00 28 00 00), block 12 the words and block 13 the access value 5 checked below.
  const Bytes image = updater::tools::DatBuilder()
                          .set_block(9, {uint8_t(kWords), 0, 0, 0})
                          .set_block(10, {1, 0})
                          .set_block(11, {uint8_t(kAddress), uint8_t(kAddress >> 8), uint8_t(kAddress >> 16), 0})
                          .set_block(12, data)
                          .set_block(13, {5})
                          .build();
  auto& engine = rig.engine;
  // nvm_program() is called without run_engine() around it, so the test sets the image fields and
  // brings the TAP to Test-Logic-Reset itself. The engine gets only a pointer, so image must
  // outlive the calls.
  engine.s.dat_image = image.data();
  engine.s.dat_size = engine.s.dat_length = uint32_t(image.size());
  engine.tap_goto(updater::engine::kTestLogicReset);

  engine.nvm_program(0);
  ASSERT_EQ(engine.s.error_code, 0) << rig.log();
  for (uint32_t w = 0; w < kWords; ++w) EXPECT_EQ(rig.memory().nvm_word(kPage + w / 32, w % 32), words[w]) << w;
  // The 40 words fill page 40 and words 0 to 7 of page 41, so words 8 to 31 there must keep the
  // erased value.
  for (uint32_t w = kWords % 32; w < 32; ++w) EXPECT_EQ(rig.memory().nvm_word(kPage + 1, w), FpgaMemory::kErasedWord) << w;
  EXPECT_EQ(rig.memory().nvm_access(kPage + 1), 5);

  engine.nvm_verify(0);
  EXPECT_EQ(engine.s.error_code, 0) << rig.log();
}

TEST(SimFpgaRowSelect, RowProgramsOnlyWithItsOwnVector) {
  using updater::sim::FpgaDevice;
  // Row 5643 is the last of the part's 5644 and the one addressed below. Its own vector programs
  // it; the neighbour's, with all else the same, must set the failure status and leave the row at
  // 0xFF.
  for (const uint32_t vector_row : {5643u, 5642u}) {
    FpgaRig rig(kRowSelect);
    rig.reset();
    rig.instruction(FpgaDevice::kOpRowAddress);
    rig.write(2, {2});
    const auto vector = updater::sim::row_select_vector(vector_row);
    rig.instruction(FpgaDevice::kOpRowSelect);
    rig.write(192, Bytes(vector.begin(), vector.end()), 1);
    const Bytes row(rig.core.part()->row_bytes(), 0x5A);
    load_plain_row(rig, row);
    rig.instruction(FpgaDevice::kOpArrayProgram);
    rig.idle(3);
    rig.instruction(FpgaDevice::kOpStatus);
    const bool own_vector = vector_row == 5643;
    EXPECT_EQ(rig.read(5)[0], own_vector ? 0 : FpgaDevice::kStatusFailed);
    EXPECT_EQ(rig.memory().row(5643)[0], own_vector ? 0x5A : 0xFF);
  }
}

// ---- board folder ----

// The board folder does not exist until the first board makes it.
class BoardFolder : public ::testing::Test {
 protected:

  std::unique_ptr<updater::sim::Board> board() {
    auto b = updater::sim::Board::create("idcode=0x049011CF,board=" + dir.string());
    EXPECT_TRUE(b) << b.cause();
    last_error = b.cause();
    return b ? std::move(*b) : nullptr;
  }

  // folder must stay declared above dir, whose initial value comes from its path.
  updater::testing::TempFolder folder;
  std::filesystem::path dir = folder.path() / "board";
  std::string last_error;
};

int run_on_board(updater::sim::Board& board, const std::string& action, const Bytes& dat) {
  updater::testing::TapPort port(board.tap());
  updater::testing::RecordingHost host;
  updater::platform::VirtualClock clock;
  updater::testing::EngineProbe engine(port, host, clock);
  engine.s.dat_image = dat.data();
  engine.s.dat_size = static_cast<uint32_t>(dat.size());
  engine.s.action_code = updater::engine::Engine::lookup_action(action.c_str());
  return engine.run_engine();
}

TEST_F(BoardFolder, ProgramInOneRunVerifiesInTheNext) {
  const Design d = design_for(kSmallA, with_flashrom());
  const Bytes dat = build_dat(d);
  {
    auto first = board();
    ASSERT_EQ(run_on_board(*first, "program", dat), 0);
    ASSERT_EQ(first->save().cause(), "");
  }
  auto second = board();
  EXPECT_EQ(second->fpga().device()->ir_capture(), 0x05);  // the loaded design runs
  expect_array(second->fpga().memory(), d);
  expect_flashrom(second->fpga().memory(), d);
  EXPECT_EQ(run_on_board(*second, "verify", dat), 0);
}

TEST_F(BoardFolder, DamagedFileIsRefusedWithItsName) {
  {
    auto first = board();
    first->spi_flash().chip().poke(0, Bytes{0});  // a board is saved when it changed
    ASSERT_EQ(first->save().cause(), "");
  }
  std::filesystem::resize_file(dir / "fpga-urow.bin", 7);
  const auto b = updater::sim::Board::create("idcode=0x049011CF,board=" + dir.string());
  EXPECT_FALSE(b);
  EXPECT_NE(b.cause().find("fpga-urow.bin has 7 bytes, expected 16"), std::string::npos) << b.cause();
}

// A save that cannot write one of its files changes none: the folder keeps
// the last whole save, with no temporary files left behind.
TEST_F(BoardFolder, ASaveThatFailsKeepsEveryOldFile) {
  {
    auto first = board();
    first->spi_flash().chip().poke(0, Bytes{0});  // a board is saved when it changed
    ASSERT_EQ(first->save().cause(), "");
  }
  const auto read = [&](const char* name) { return updater::testing::read_bytes((dir / name).string()); };
  const Bytes array_before = read("fpga-array.bin");
  const Bytes flash_before = read("spi-flash.bin");

  auto second = board();
  ASSERT_EQ(run_on_board(*second, "program", build_dat(design_for(kSmallA, with_flashrom()))), 0);
  second->spi_flash().chip().poke(0, Bytes{1, 2, 3});
  std::filesystem::create_directory(dir / "fpga-urow.bin.tmp");  // that file cannot be written
  const updater::Status saved = second->save();
  const std::string& error = saved.cause();
  EXPECT_FALSE(saved);
  EXPECT_NE(error.find("fpga-urow.bin.tmp"), std::string::npos) << error;

  EXPECT_EQ(read("fpga-array.bin"), array_before);
  EXPECT_EQ(read("spi-flash.bin"), flash_before);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  second.reset();  // the run whose save failed ends, and lets go of the folder
  auto third = board();
  EXPECT_NE(third->fpga().device()->ir_capture(), 0x05);  // the erased part of the first save
}

// Every file of the board folder and its bytes, but the lock file that
// every board on the folder holds.
std::map<std::string, Bytes> folder_contents(const std::filesystem::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename() != updater::sim::BoardLock::kFileName)
      files[entry.path().filename().string()] = updater::testing::read_bytes(entry.path().string());
  return files;
}

// The board the folder now holds, as the next run would load it, while a
// board still holds the folder: loaded from a copy of the folder.
std::unique_ptr<updater::sim::Board> board_from_copy(const std::filesystem::path& dir) {
  const std::filesystem::path copy = dir.parent_path() / "copy";
  std::filesystem::remove_all(copy);
  std::filesystem::copy(dir, copy);
  auto b = updater::sim::Board::create("idcode=0x049011CF,board=" + copy.string());
  EXPECT_TRUE(b) << b.cause();
  return b ? std::move(*b) : nullptr;
}

// Renames as a save does, except that the calls numbered in `failing`
// (from 1) fail as the rename of an immutable file does.
struct FailingRenames {
  explicit FailingRenames(std::set<int> failing_calls) : failing(std::move(failing_calls)) {}

  std::set<int> failing;
  int calls = 0;
  std::vector<std::string> targets;  // the file each call renamed to

  // The returned function keeps a pointer to this object, which must outlive it and stay where it
  // is.
  updater::sim::RenameFile function() {
    return [this](const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
      // The name is recorded before the call may fail, so targets[k - 1] belongs to call k, failed
      // or not. A failing call moves nothing.
      targets.push_back(to.filename().string());
      if (failing.count(++calls) != 0) {
        ec = std::make_error_code(std::errc::operation_not_permitted);
        return;
      }
      updater::sim::rename_file(from, to, ec);
    };
  }
};

// A rename that fails in the middle of a save leaves the folder as the last
// whole save left it, whichever file it is: the files renamed before it are
// put back, and nothing of the failed save stays behind.
TEST_F(BoardFolder, ARenameThatFailsPutsBackTheFilesRenamedBeforeIt) {
  const Bytes dat = build_dat(design_for(kSmallA, with_flashrom()));
  {
    auto first = board();
    first->spi_flash().chip().poke(0, Bytes{0});
    ASSERT_EQ(first->save().cause(), "");
  }
  const std::map<std::string, Bytes> first_save = folder_contents(dir);
  ASSERT_GE(first_save.size(), 3u);

  auto second = board();
  ASSERT_EQ(run_on_board(*second, "program", dat), 0);
  second->spi_flash().chip().poke(0, Bytes{1, 2, 3});
  for (int k = 1; k <= static_cast<int>(first_save.size()); ++k) {
    SCOPED_TRACE("rename " + std::to_string(k) + " fails");
    FailingRenames renames{{k}};
    const updater::Status saved = second->save(renames.function());
    const std::string& error = saved.cause();
    EXPECT_FALSE(saved);
    ASSERT_EQ(renames.targets.size(), static_cast<std::size_t>(2 * k - 1)) << "every file renamed before is put back";
    EXPECT_NE(error.find("cannot write board file " + (dir / renames.targets[k - 1]).string() +
                         ": Operation not permitted"),
              std::string::npos)
        << error;
    EXPECT_EQ(error.find("failed too"), std::string::npos) << error;
    EXPECT_TRUE(folder_contents(dir) == first_save) << "the folder is not the first save, or holds more files";
  }
  auto third = board_from_copy(dir);
  EXPECT_NE(third->fpga().device()->ir_capture(), 0x05);  // the first save's FPGA holds no design

  // The failed saves were of files that differ from the first save's.
  ASSERT_EQ(second->save().cause(), "");
  const std::map<std::string, Bytes> second_save = folder_contents(dir);
  ASSERT_EQ(second_save.size(), first_save.size());
  int differing = 0;
  for (const auto& [name, bytes] : first_save) differing += second_save.at(name) != bytes ? 1 : 0;
  EXPECT_GE(differing, 3);
}

// The first save into a new folder: the files renamed before the failure
// are removed again, and the next run starts fresh.
TEST_F(BoardFolder, AFirstSaveWhoseRenameFailsLeavesNoBoardFile) {
  auto first = board();
  first->spi_flash().chip().poke(0, Bytes{0});
  FailingRenames renames{{3}};
  EXPECT_FALSE(first->save(renames.function()));
  EXPECT_TRUE(folder_contents(dir).empty());
  first.reset();
  EXPECT_TRUE(board() != nullptr) << last_error;
}

// When putting a file back fails too, the error says so and where its old
// bytes are kept.
TEST_F(BoardFolder, AFailedPutBackKeepsTheOldFileUnderItsSecondName) {
  {
    auto first = board();
    first->spi_flash().chip().poke(0, Bytes{0});
    ASSERT_EQ(first->save().cause(), "");
  }
  const std::map<std::string, Bytes> first_save = folder_contents(dir);
  auto second = board();
  second->spi_flash().chip().poke(0, Bytes{1, 2, 3});
  FailingRenames renames{{3, 4}};  // the third file's rename, then the first put-back
  const updater::Status saved = second->save(renames.function());
  const std::string& error = saved.cause();
  EXPECT_FALSE(saved);
  ASSERT_GE(renames.targets.size(), 4u);
  const std::string put_back = renames.targets[3];
  EXPECT_NE(error.find("; putting back the old " + (dir / put_back).string() +
                       " failed too (Operation not permitted); it is kept as " + (dir / put_back).string() + ".old"),
            std::string::npos)
      << error;
  const std::map<std::string, Bytes> now = folder_contents(dir);
  ASSERT_TRUE(now.count(put_back + ".old"));
  EXPECT_EQ(now.at(put_back + ".old"), first_save.at(put_back));
}

}  // namespace
}  // namespace sim_fpga_test
