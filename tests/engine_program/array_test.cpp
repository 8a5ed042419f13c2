// Erase selection, UROW rewrite and cycle count, the array row passes with
// their progress, row-group select vector and failures, and the RLOCK.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "program_rig.h"
#include "support/test_names.h"

namespace program_test {
namespace {

using updater::tools::DatBuilder;

// Exercises the programming steps one at a time on a simulated device: erase and UROW rewrite,
// array rows, row verify, the row-group vector and the RLOCK, then the whole program action.
// design_dat() builds a file sized to the rig's rows and column blocks, and the tests compare the
// scans recorded per instruction register with that file. Failures are made by keeping the status
// busy after a chosen instruction or by replacing what a register captures. Since steps are called
// directly, a test has to set any state that an earlier step of a full job would have left.
constexpr uint8_t kName[9] = {'D', 'E', 'S', 'I', 'G', 'N', '_', 'O', 0xE1};

// Makes a file whose block 5 holds all rows and whose block 6 holds one more row for the RLOCK. A
// column block takes 26 bytes per row in plain form and 32 encrypted, so 3 rows of 2 blocks give
// 156 or 192 bytes. The geometry must match the rig, as the engine takes its row count from there.
// Zero column blocks are allowed and leave both data blocks empty.
DatBuilder design_dat(uint32_t rows, uint8_t blocks, bool encrypted = false) {
  DatBuilder dat;
  const std::size_t row_bytes = std::size_t(blocks) * (encrypted ? 32 : 26);
  dat.set_support_flag(0).set_support_flag(10, encrypted);
  dat.set_block(1, std::vector<uint8_t>(kName, kName + 9))
      .set_block(4, {0x34, 0x12})
      .set_block(5, counting_bytes(rows * row_bytes, 7))
      .set_block(6, counting_bytes(row_bytes, 0x80));
  return dat;
}

// The count has ten bits: the low two in the top of byte 12, the other eight in byte 13. For 22,
// byte 12 contributes 2 and byte 13 holds 5, giving 2 | 5 << 2.
uint32_t urow_cycle_count(const std::vector<uint8_t>& urow) { return (urow[12] >> 6) | (uint32_t(urow[13]) << 2); }

// Keeps the low six bits of byte 12, which belong to the design name. Counts above 1023 do not fit
// and lose their upper bits.
void set_urow_cycle_count(std::vector<uint8_t>& urow, uint32_t count) {
  urow[12] = uint8_t((urow[12] & 0x3F) | ((count & 3) << 6));
  urow[13] = uint8_t(count >> 2);
}

// ---- erase ---------------------------------------------------------------------------

struct EraseCase {
  const char* name;
  std::vector<int> support;
  // Goes into block 7 for every row, even without support bit 1, so the rows can show that the
  // mask is then ignored.
  uint8_t page_mask;
  // Bit 0 stands for the array, bits 1 to 3 for security, bit 14 for the UROW, and the page mask
  // is shifted up by 15. Mask 0xFE thus gives 0x7F0000, and with the UROW bit 0x7F4000.
  uint32_t selection;
};

// GoogleTest finds this by argument lookup and prints the case name on failure, where it would
// otherwise dump the raw bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const EraseCase& row, std::ostream* os) { *os << row.name; }

class EraseSelection : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseSelection, SelectsWhatTheFileCarriesAndAlwaysTheUrow) {
  const EraseCase& c = GetParam();
  ProgramRig rig;
  DatBuilder dat;
  for (int bit : c.support) dat.set_support_flag(bit);
  dat.set_block(7, {c.page_mask});
  rig.load(dat);

  rig.engine.erase_device();

  EXPECT_EQ(rig.engine.s.error_code, 0);
  // One update means the parts are erased together in a single selection, not one after another.
  ASSERT_EQ(rig.reg(0x85).updates.size(), 1u);
  EXPECT_EQ(rig.reg(0x85).update_value(0), c.selection);
}

INSTANTIATE_TEST_SUITE_P(
    Files, EraseSelection,
    ::testing::Values(EraseCase{"array_only", {0}, 0xFF, 0x004001},
                      EraseCase{"flashrom_page0", {0, 1}, 0x01, 0x00C001},
                      EraseCase{"flashrom_pages1to7", {1}, 0xFE, 0x7F4000},
                      EraseCase{"security", {8}, 0x00, 0x00400E},
                      EraseCase{"nothing", {}, 0xFF, 0x004000}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Erase, FailingEraseStatusStopsBeforeTheUrow) {
  ProgramRig rig;
  rig.load(design_dat(4, 1));
  rig.busy_after = 0x85;

  rig.engine.erase_device();

  EXPECT_EQ(rig.engine.s.error_code, 8);
  EXPECT_EQ(rig.host.text(), "\r\nFailed Erase Operation");
  // The poll is bounded at 2^18 - 3 reads, much longer than the 2^14 - 3 allowed for a row, so the
  // two limits must not be merged.
  EXPECT_EQ(rig.status_reads, 262141u);
  // 0xA7 writes the UROW. Sending it after a failed erase would program a row that may not be
  // blank.
  EXPECT_EQ(rig.count(0xA7), 0u);
}

// ---- UROW --------------------------------------------------------------------------------

struct CycleCase {
  uint32_t before;
  // The count wraps before 1023, since ten set bits are what an erased UROW reads as. So 1022 goes
  // to 0, and 1023 is treated like 0 and goes to 1.
  uint32_t after;
};

void PrintTo(const CycleCase& row, std::ostream* os) { *os << "cycle count " << row.before << " -> " << row.after; }

class CycleCount : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleCount, ProgrammingCountsOneMoreAndWritesTheDesign) {
  ProgramRig rig;
  rig.load(design_dat(4, 1));
  rig.urow = {0x11, 0x22, 0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Has to follow the assignment of the whole row, because it changes only the count bits in bytes
  // 12 and 13.
  set_urow_cycle_count(rig.urow, GetParam().before);

  rig.engine.erase_device();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(urow_cycle_count(rig.urow), GetParam().after);
  // The engine's own copy must agree with what the device now holds.
  EXPECT_EQ(rig.engine.s.cycle_count, GetParam().after);
  // Bytes 0 to 2 kept, byte 3 gains bit 6, the name's ninth byte keeps its low
  // six bits, the checksum low byte first.
  const std::vector<uint8_t> head(rig.urow.begin(), rig.urow.begin() + 4);
  EXPECT_EQ(head, (std::vector<uint8_t>{0x11, 0x22, 0x03, 0x44}));
  const std::vector<uint8_t> name(rig.urow.begin() + 4, rig.urow.begin() + 12);
  EXPECT_EQ(name, std::vector<uint8_t>(kName, kName + 8));
  // The name's ninth byte 0xE1 loses its top two bits to the count and leaves 0x21. With a new
  // count of 6, byte 12 becomes 0x80 | 0x21 = 0xA1 and byte 13 becomes 1.
  EXPECT_EQ(rig.urow[12] & 0x3F, kName[8] & 0x3F);
  EXPECT_EQ(rig.urow[14], 0x34);
  EXPECT_EQ(rig.urow[15], 0x12);
}

INSTANTIATE_TEST_SUITE_P(Counts, CycleCount,
                         ::testing::Values(CycleCase{1022, 0}, CycleCase{1023, 1}, CycleCase{5, 6},
                                           CycleCase{0, 1}),
                         [](const ::testing::TestParamInfo<CycleCase>& param) {
                           // GoogleTest needs unique names within a suite, which the distinct
                           // starting counts provide.
                           return updater::testing::test_name("count", param.param.before);
                         });

TEST(Urow, EraseActionLeavesItErasedButForTheHighCountBits) {
  ProgramRig rig;
  rig.load(design_dat(4, 1));
  // Starts from zeros so that any byte the erase leaves untouched differs from the expected 0xFF.
  rig.urow.assign(16, 0);
  set_urow_cycle_count(rig.urow, 22);

  rig.engine.do_erase();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  std::vector<uint8_t> expected(16, 0xFF);
  // Only byte 13 is written back, as 5. Byte 12 stays 0xFF, so its two count bits read as ones and
  // the row itself would decode to 23, while the engine's copy remains 22 because erasing adds no
  // cycle.
  expected[13] = 22 >> 2;
  EXPECT_EQ(rig.urow, expected);
  EXPECT_EQ(rig.engine.s.cycle_count, 22u);
}

TEST(Urow, KeptDesignInformationGetsTheNewCountNotOldAndNewBitsMixed) {
  ProgramRig rig;
  rig.load(design_dat(4, 1));
  rig.urow = counting_bytes(16, 0x40);
  // Going from 1 to 2 changes the low bits from 01 to 10. Merging old and new would give 3 with OR
  // or 0 with AND, so either mix is told apart from the right answer.
  set_urow_cycle_count(rig.urow, 1);
  const std::vector<uint8_t> old = rig.urow;
  // A zero pass key with a write-protected array keeps the old design.
  rig.engine.s.security_flags = Engine::kPassKeyZero | (1u << 13);

  rig.engine.erase_device();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_TRUE(rig.engine.s.security_flags & Engine::kKeepDesignInfo);
  EXPECT_EQ(urow_cycle_count(rig.urow), 2u);
  EXPECT_TRUE(std::equal(old.begin() + 4, old.begin() + 12, rig.urow.begin() + 4));
  EXPECT_EQ(rig.urow[14], old[14]);
}

TEST(Urow, ProgramStatusOrReadBackFailureIsError24) {
  // Covers both ways to fail: the status never clears, or it clears but the row read back is not
  // the one sent. Both must end in the same code and text.
  for (bool status_fails : {true, false}) {
    ProgramRig rig;
    rig.load(design_dat(4, 1));
    if (status_fails) {
      rig.busy_after = 0xA7;
    } else {
      rig.reg(0xA7).on_update = nullptr;  // the device keeps its old UROW
    }

    rig.engine.erase_device();

    EXPECT_EQ(rig.engine.s.error_code, 24) << status_fails;
    EXPECT_EQ(rig.host.text(), "\r\nFailed UROW programming") << status_fails;
  }
}

// ---- rows ----------------------------------------------------------------------------------

TEST(Rows, PlainRowsStreamTheArrayDataIn26BitScansAndProgramEveryRow) {
  ProgramRig rig(3, 2);
  const DatBuilder dat = design_dat(3, 2);
  rig.load(dat);

  rig.engine.array_program();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Programming FPGA Array..."});
  const auto& scans = rig.reg(0x89).updates;
  // Each column block of a row is 208 bits, sent as 8 scans of 26, so 3 rows of 2 blocks make 48
  // scans.
  ASSERT_EQ(scans.size(), 3u * 2 * 8);
  std::vector<bool> sent;
  for (const auto& scan : scans) {
    // A 26-bit scan is recorded in whole bytes, so the padding has to be cut before joining. The
    // second scan starts at bit 2 of byte 3 in the file, which is why the comparison is made on
    // bits.
    const auto bits = updater::sim::bits_from_bytes(scan, 26);
    sent.insert(sent.end(), bits.begin(), bits.end());
  }
  EXPECT_EQ(sent, updater::sim::bits_from_bytes(*dat.block(5), 3 * 2 * 208));
  // One program instruction per row, however many column blocks the row has.
  EXPECT_EQ(rig.count(0x83), 3u);
  // First row, then a next-row step after every row.
  std::vector<uint64_t> row_steps;
  for (std::size_t i = 0; i < rig.reg(0x87).updates.size(); ++i) row_steps.push_back(rig.reg(0x87).update_value(i));
  EXPECT_EQ(row_steps, (std::vector<uint64_t>{2, 3, 3, 3}));
}

TEST(Rows, EncryptedRowsStreamTheArrayDataIn128BitScans) {
  ProgramRig rig(3, 2);
  const DatBuilder dat = design_dat(3, 2, true);
  rig.load(dat);

  rig.engine.array_program_enc();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  const auto& scans = rig.reg(0xDF).updates;
  // An encrypted column block is two scans of 16 bytes. They fall on byte boundaries, so unlike
  // the plain scans they can be joined as bytes.
  ASSERT_EQ(scans.size(), 3u * 2 * 2);
  std::vector<uint8_t> sent;
  for (const auto& scan : scans) sent.insert(sent.end(), scan.begin(), scan.end());
  EXPECT_EQ(sent, *dat.block(5));
  EXPECT_EQ(rig.count(0xDD), 1u);  // AES initialised once, before the rows
}

TEST(Rows, ProgressOnA3444RowDevice) {
  for (bool encrypted : {false, true}) {
    // No column blocks: progress depends on the row count alone, and the
    // rows stay cheap to simulate.
    ProgramRig rig(3444, 0);
    rig.load(design_dat(3444, 0, encrypted));

    if (encrypted) {
      rig.engine.array_program_enc();
    } else {
      rig.engine.array_program();
    }

    ASSERT_EQ(rig.engine.s.error_code, 0);
    const auto& p = rig.host.progress;
    // Plain: rows 3440, 3430, ..., 0; encrypted: rows 3400, 3300, ..., 0.
    ASSERT_EQ(p.size(), encrypted ? 35u : 345u) << encrypted;
    // Progress is (rows - row) * 100 / rows in whole numbers, with rows counting down. The first
    // plain report, at row 3440, gives 400 / 3444 = 0, and the first encrypted one, at row 3400,
    // gives 4400 / 3444 = 1. Row 0 gives exactly 100.
    EXPECT_EQ(p.front(), encrypted ? (3444 - 3400) * 100 / 3444 : 0) << encrypted;
    EXPECT_EQ(p.back(), 100) << encrypted;
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << encrypted;
  }
}

TEST(Rows, ProgramFailureNamesTheRow) {
  ProgramRig rig(5, 1);
  rig.load(design_dat(5, 1));
  // The third row programmed, row 2, never finishes.
  rig.reg(0x84).capture = [&rig] { return std::vector<uint8_t>{uint8_t(rig.count(0x83) == 3 ? 0x01 : 0)}; };

  rig.engine.array_program();

  EXPECT_EQ(rig.engine.s.error_code, 10);
  EXPECT_EQ(rig.host.text(), "\r\nFailed to program FPGA Array at row 2");
  // Rows run from 4 down, so the third one programmed is row 2. The count staying at 3 shows that
  // rows 1 and 0 were not attempted.
  EXPECT_EQ(rig.count(0x83), 3u);
}

// ---- verify ----------------------------------------------------------------------------------

struct VerifyFailure {
  const char* name;
  uint8_t busy_after;   // a status poll that never clears after this instruction
  uint8_t result_reg;   // or a 2-bit result that is not 0 ...
  uint8_t result;       // ... with this value
  int fail_on_row;      // in which row (counting down from 2)
  const char* text;
};

void PrintTo(const VerifyFailure& row, std::ostream* os) { *os << row.name; }

class VerifyRowFailure : public ::testing::TestWithParam<VerifyFailure> {};

TEST_P(VerifyRowFailure, GivesTheSameMessageAndCodeWithTheRowNumber) {
  const VerifyFailure& c = GetParam();
  ProgramRig rig(3, 1);
  rig.load(design_dat(3, 1));
  rig.busy_after = c.busy_after;
  if (c.result_reg) {
    // Each row captures the register twice (write of the mode, then read).
    const int fail_capture = 2 * (2 - c.fail_on_row) + 2;
    // The lambda is copied into the register's callback and cannot change its own captures, so the
    // counter lives on the heap and is shared by the copies.
    auto captures = std::make_shared<int>(0);
    // With rows counting down from 2, the result read is capture 2 for row 2, capture 4 for row 1
    // and capture 6 for row 0. Other captures return 0, the passing result.
    rig.reg(c.result_reg).capture = [=] {
      return std::vector<uint8_t>{uint8_t(++*captures == fail_capture ? c.result : 0)};
    };
  }

  // Set directly because array_verify() is called without the action that would choose the mode.
  rig.engine.s.verify_mode = 3;
  rig.engine.array_verify();

  EXPECT_EQ(rig.engine.s.error_code, 11);
  EXPECT_EQ(rig.host.text(), std::string(c.text) + std::to_string(c.fail_on_row));
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Verifying FPGA Array..."});
  // The mode goes with each verify instruction.
  EXPECT_EQ(rig.reg(0x8D).update_value(0), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Where, VerifyRowFailure,
    ::testing::Values(VerifyFailure{"poll0", 0x8D, 0, 0, 2, "\r\nVerify 0 failed\r\nRow Number : "},
                      VerifyFailure{"result0_low", 0, 0x8D, 0x01, 1, "\r\nVerify 0 failed\r\nRow Number : "},
                      VerifyFailure{"result0_high", 0, 0x8D, 0x02, 0, "\r\nVerify 0 failed\r\nRow Number : "},
                      VerifyFailure{"poll1", 0x8E, 0, 0, 2, "\r\nVerify 1 failed\r\nRow Number : "},
                      VerifyFailure{"result1", 0, 0x8E, 0x03, 1, "\r\nVerify 1 failed\r\nRow Number : "}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Verify, StatusPollGivesUpAfter16381Reads) {
  ProgramRig rig;
  rig.busy_after = 0x83;
  // Called alone, the row step reports 7 and prints nothing. Through array_program() a row that
  // does not finish ends as 10 with the row number, so the message belongs to the caller.
  rig.engine.program_row();
  EXPECT_EQ(rig.engine.s.error_code, 7);
  // The limit is 2^14 - 3 reads, after which the poll gives up instead of waiting forever.
  EXPECT_EQ(rig.status_reads, 16381u);
  EXPECT_TRUE(rig.host.events.empty());
}

// ---- row-group select vector ---------------------------------------------------------------

struct RowGroupCase {
  int32_t row;
  // Bits 0 to 131 select the group, and bits from 132 up give the position in it. A low position p
  // sets 132 + p. Near the end of a group, a row d places before the last sets 191 - d, and close
  // enough also 181 - d and 175 - d. Row 87 is position 38 of 44, so d is 5 and the bits are 186,
  // 176 and 170.
  std::vector<int> bits;
};

void PrintTo(const RowGroupCase& row, std::ostream* os) { *os << "row " << row.row; }

class RowGroupVector : public ::testing::TestWithParam<RowGroupCase> {};

TEST_P(RowGroupVector, SetsTheGroupAndPositionBits) {
  ProgramRig rig;
  rig.engine.row_select_vector(GetParam().row);

  ASSERT_EQ(rig.reg(0xA9).updates.size(), 1u);
  const auto bits = updater::sim::bits_from_bytes(rig.reg(0xA9).updates[0], 192);
  std::vector<int> set;
  // Collects every set bit of the 192, so a stray extra bit fails as surely as a missing one.
  for (int i = 0; i < 192; ++i)
    if (bits[i]) set.push_back(i);
  std::vector<int> expected = GetParam().bits;
  // The cases list the position bits from high to low, while the loop above finds them in
  // ascending order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(set, expected);
}

// The rows sit on group boundaries, where an off-by-one shows. Groups 2 to 63 cover 62 * 44 = 2728
// rows from row 49, so they end at 2776. From row 2779, groups 66 to 129 take 64 * 44 rows and end
// at 5594, which leaves 5595 to 5642 for the closing 48.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowGroupVector,
    ::testing::Values(RowGroupCase{0, {0, 132}},              // group 0 of one row
                      RowGroupCase{1, {1, 132}},              // first row of the 48-row group
                      RowGroupCase{38, {1, 169}},             // position 37: below the top rows
                      RowGroupCase{39, {1, 182}},             // position 38: nine from the top
                      RowGroupCase{43, {1, 186, 176, 170}},   // five from the top
                      RowGroupCase{48, {1, 191, 181, 175}},   // the group's last row
                      RowGroupCase{49, {2, 132}},             // first 44-row group
                      RowGroupCase{87, {2, 186, 176, 170}},   // position 38 of 44
                      RowGroupCase{2776, {63, 191, 181, 175}},  // last of the first 62 groups of 44
                      RowGroupCase{2777, {64, 132}},          // the two single rows
                      RowGroupCase{2778, {65, 132}},
                      RowGroupCase{2779, {66, 132}},
                      RowGroupCase{5642, {130, 191, 181, 175}},  // last row of the closing 48
                      RowGroupCase{5643, {131, 132}}),
    [](const ::testing::TestParamInfo<RowGroupCase>& param) {
      return updater::testing::test_name("row", param.param.row);
    });

TEST(RowGroupVector, SentOnlyForTheRowSelectDeviceWithItsFactoryFlag) {
  struct Case {
    uint32_t idcode;
    bool flag;
    std::size_t vectors;
  };
  // Neither the IDCODE nor the flag is enough alone. With both, one vector is sent per row, hence
  // 3 for this rig.
  for (const Case c : {Case{kRowSelectDevice, true, 3}, Case{kRowSelectDevice, false, 0},
                       Case{kFamilyADevice, true, 0}}) {
    ProgramRig rig(3, 1);
    rig.load(design_dat(3, 1));
    // Overridden after the load so that the same rig and file serve all three combinations.
    rig.engine.s.device_idcode = c.idcode;
    if (c.flag) rig.engine.s.family_flags |= updater::engine::kFamilyRowSelect;
    rig.engine.array_program();
    ASSERT_EQ(rig.engine.s.error_code, 0);
    EXPECT_EQ(rig.reg(0xA9).updates.size(), c.vectors) << std::hex << c.idcode << c.flag;
  }
}

// ---- RLOCK -------------------------------------------------------------------------------

TEST(Rlock, PlainFailureIsError10WithItsMessage) {
  ProgramRig rig(3, 2);
  const DatBuilder dat = design_dat(3, 2);
  rig.load(dat);
  rig.engine.rlock_program();
  ASSERT_EQ(rig.engine.s.error_code, 0);
  // The RLOCK is a single row: 2 column blocks of 8 scans, followed by one 0x8C to program it.
  EXPECT_EQ(rig.reg(0x89).updates.size(), 16u);
  EXPECT_EQ(rig.count(0x8C), 1u);

  // A second rig keeps the scans and counts of the successful run out of the failing one.
  ProgramRig failing(3, 2);
  failing.load(dat);
  failing.busy_after = 0x8C;
  failing.engine.rlock_program();
  EXPECT_EQ(failing.engine.s.error_code, 10);
  EXPECT_EQ(failing.host.text(), "\r\nFailed to program RLOCK ");
}

TEST(Rlock, EncryptedFailureIsError7WithoutText) {
  ProgramRig rig(3, 2);
  rig.load(design_dat(3, 2, true));
  rig.busy_after = 0x8C;

  rig.engine.rlock_program_enc();

  // Differs from the plain path, which reports 10 with a message. Callers that compare codes have
  // to expect both.
  EXPECT_EQ(rig.engine.s.error_code, 7);
  EXPECT_TRUE(rig.host.events.empty());
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Programming Rlock..."});
  // One encrypted row of 2 column blocks at two scans each: the data was sent in full before the
  // programming poll failed.
  EXPECT_EQ(rig.reg(0xDF).updates.size(), 4u);
}

// ---- the program action ----------------------------------------------------------------------

struct ShortFile {
  const char* name;
  std::function<void(DatBuilder&)> damage;
  // Text that the error message must contain, so that the report names the block at fault.
  const char* block;
};

void PrintTo(const ShortFile& row, std::ostream* os) { *os << row.name; }

class ProgramRefusesShortFile : public ::testing::TestWithParam<ShortFile> {};

// Blocks run to the end of the image, so only data missing at the end of the
// file, or a missing block, can be told; either must stop the job before the
// erase leaves the device blank.
TEST_P(ProgramRefusesShortFile, BeforeErasing) {
  ProgramRig rig(4, 1);
  DatBuilder dat = design_dat(4, 1);
  GetParam().damage(dat);
  rig.load(dat);

  rig.engine.do_program();

  EXPECT_EQ(rig.engine.s.error_code, updater::engine::kErrorDatImage);
  // 0x85 starts the erase. Not seeing it proves that the device still holds its old design when
  // the file is refused.
  EXPECT_EQ(rig.count(0x85), 0u);
  EXPECT_NE(rig.host.text().find(GetParam().block), std::string::npos) << rig.host.text();
}

// The short array also drops block 6, because otherwise reading past the 78 bytes present, of 104
// needed, would run on into the RLOCK data and look complete.
INSTANTIATE_TEST_SUITE_P(
    Damage, ProgramRefusesShortFile,
    ::testing::Values(ShortFile{"array_rows_missing",
                                [](DatBuilder& d) { d.remove_block(6).set_block(5, counting_bytes(3 * 26)); },
                                "block 5"},
                      ShortFile{"rlock_missing", [](DatBuilder& d) { d.remove_block(6); }, "block 6"},
                      ShortFile{"flashrom_page_missing",
                                [](DatBuilder& d) {
                                  // Mask 0x03 selects two pages of 16 bytes, but block 8 carries
                                  // only one.
                                  d.set_support_flag(1).set_block(7, {0x03}).set_block(8, counting_bytes(16));
                                },
                                "block 8"},
                      ShortFile{"pass_key_missing", [](DatBuilder& d) { d.set_support_flag(8); }, "block 29"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProgramAction, StopsAtTheFirstFailureAndKeepsWhatWasDone) {
  ProgramRig rig(2, 1);
  DatBuilder dat = design_dat(2, 1);
  // Page 0 with its full 16 bytes passes the length checks, so the job gets as far as the RLOCK
  // and a FlashROM step is left that must not run.
  dat.set_support_flag(1).set_block(7, {0x01}).set_block(8, counting_bytes(16));
  rig.load(dat);
  rig.busy_after = 0x8C;  // the RLOCK fails

  rig.engine.do_program();

  EXPECT_EQ(rig.engine.s.error_code, 10);
  EXPECT_EQ(rig.count(0x83), 2u);  // the rows were programmed
  EXPECT_EQ(rig.count(0x9B), 8u);  // only the UROW step's page writes, no FlashROM data
}

}  // namespace
}  // namespace program_test
