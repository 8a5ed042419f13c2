// The simulated FPGA's identity, programming mode, pass key, AES and
// security register answers, driven by hand-made scans.

#include <gtest/gtest.h>

#include "fpga_rig.h"
#include "sim/cipher.h"
#include "support/test_names.h"

namespace sim_fpga_test {
namespace {

namespace cipher = updater::sim::cipher;
using updater::sim::FpgaDevice;
using updater::sim::FpgaFamily;

// The two keys differ in every byte. Most tests put kKey in the part and use kOtherKey as the
// mismatch, or as the new AES key whose arrival in memory proves that a write took effect.
constexpr cipher::Key kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr cipher::Key kOtherKey = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Scan data is passed to the rig as a vector, so the fixed-size key array is copied with its byte
// order kept.
Bytes bytes(const cipher::Key& k) { return Bytes(k.begin(), k.end()); }

// An IDCODE and the geometry it must select. The IDCODE may carry bits outside the compare mask,
// so it need not equal the part's nominal one.
struct PartCase {
  uint32_t idcode;
  uint32_t rows;
  uint8_t blocks;
  uint32_t bsr;
  FpgaFamily family;
};

// GoogleTest finds this overload by argument-dependent lookup and prints it for a failing case in
// place of a raw byte dump.
void PrintTo(const PartCase& row, std::ostream* os) { *os << "IDCODE " << std::hex << std::uppercase << row.idcode; }

class PartFromIdcode : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartFromIdcode, GeometryFollowsTheIdcodeWhateverTheMaskedBits) {
  const PartCase& c = GetParam();
  FpgaRig rig(c.idcode);
  ASSERT_TRUE(rig.core.part().has_value());
  EXPECT_EQ(rig.core.part()->row_count, c.rows);
  EXPECT_EQ(rig.core.part()->block_count, c.blocks);
  EXPECT_EQ(rig.core.part()->bsr_length, c.bsr);
  EXPECT_EQ(rig.core.part()->family, c.family);
  // Each block adds 26 bytes to a row, so 6 blocks give 156 bytes.
  EXPECT_EQ(rig.memory().row(c.rows - 1).size(), c.blocks * 26u);
  // Rows count from 0, so row_count is the first index past the end, and asking for it yields an
  // empty row.
  EXPECT_TRUE(rig.memory().row(c.rows).empty());
}

// The third and fourth cases differ in bits 23, 24, 26 and 27 yet expect the same geometry, which
// pins those bits as ignored.
INSTANTIATE_TEST_SUITE_P(Table, PartFromIdcode,
                         ::testing::Values(PartCase{0x023261CF, 3444, 6, 1056, FpgaFamily::A},
                                           PartCase{0xF274E1CF, 7844, 14, 2424, FpgaFamily::A},  // revision nibble
                                           PartCase{0x03A121CF, 1244, 4, 564, FpgaFamily::A},    // bit 24 outside the mask
                                           PartCase{0x0E2121CF, 1244, 4, 564, FpgaFamily::A},
                                           PartCase{0x071921CF, 1244, 3, 468, FpgaFamily::B},    // bit 26 outside the mask
                                           PartCase{0x2353A1CF, 5644, 10, 1740, FpgaFamily::B}),
                         [](const ::testing::TestParamInfo<PartCase>& param) {
                           return updater::testing::test_name("idcode", param.param.idcode, 8);
                         });

TEST(SimFpgaIdentity, UnknownIdcodeGivesNoPartAndRefusesTheEntryCheck) {
  FpgaRig rig(0x12345678);
  EXPECT_FALSE(rig.core.part().has_value());
  rig.reset();
  rig.instruction(FpgaDevice::kOpEnterProgramming);
  // An 18-bit scan fills three bytes, and bits 16 and 17 land in the low two bits of byte 2. Both
  // stay 0 when the IDCODE matches no part.
  EXPECT_EQ(rig.read(18)[2] & 0x03, 0);
}

TEST(SimFpgaIdentity, EntryCaptureReportsReadinessUnlessFailing) {
  for (const bool failing : {false, true}) {
    FpgaSettings s;
    s.entry_fail = failing;
    FpgaRig rig(kSmallA, s);
    rig.reset();
    rig.instruction(FpgaDevice::kOpEnterProgramming);
    rig.write(18, {});
    EXPECT_EQ(rig.read(18), (failing ? Bytes{0, 0, 0} : Bytes{0, 0, 0x03})) << failing;
    // Programming mode is on in both rounds: entry_fail changes only the captured answer, not the
    // mode itself.
    EXPECT_TRUE(rig.core.device()->programming_mode());
  }
}

TEST(SimFpgaIdentity, UsercodeIsTheSilsigUnlessConfigured) {
  FpgaSettings s;
  s.silsig = 0xCAFEF00D;
  FpgaRig plain(kSmallB, s);
  plain.reset();
  plain.instruction(FpgaDevice::kOpUsercode);
  // Registers shift out least significant bit first, so 0xCAFEF00D arrives as 0D F0 FE CA.
  EXPECT_EQ(plain.read(32), (Bytes{0x0D, 0xF0, 0xFE, 0xCA}));

  // The silsig is still set in the same settings, so this second rig also shows that a configured
  // usercode takes precedence.
  s.usercode = 0x12345678;
  FpgaRig configured(kSmallB, s);
  configured.reset();
  configured.instruction(FpgaDevice::kOpUsercode);
  EXPECT_EQ(configured.read(32), (Bytes{0x78, 0x56, 0x34, 0x12}));
}

TEST(SimFpgaIdentity, FactoryRowByte6TellsWhetherRowsNeedTheSelectVector) {
  for (const bool needed : {true, false}) {
    FpgaSettings s;
    s.row_select = needed;
    FpgaRig rig(kRowSelect, s);
    rig.reset();
    rig.instruction(FpgaDevice::kOpFactoryRowSelect);
    // The factory row is chosen by its own 3-bit scan before the read instruction is loaded; here
    // it is row 0.
    rig.write(3, {0}, 1);
    rig.instruction(FpgaDevice::kOpFactoryRowRead);
    const Bytes row = rig.read(128);
    EXPECT_EQ(row[0], 'F');
    // Bits 4 to 6 are inverted with respect to the setting: all clear means the vector is needed,
    // all set means it is not.
    EXPECT_EQ(row[6] & 0x70, needed ? 0x00 : 0x70);
  }
}

TEST(SimFpgaIdentity, IrCaptureBit2ShowsARunningDesign) {
  FpgaRig rig(kSmallA);
  rig.reset();
  EXPECT_EQ(rig.ir_capture(), 0x01);  // blank array
  // The array is changed directly in memory, without any programming scans, then marked as
  // programmed so that it counts as a design.
  rig.memory().row(0)[0] = 0x00;
  rig.memory().mark_array_programmed();
  rig.instruction(FpgaDevice::kOpEnterProgramming);
  EXPECT_EQ(rig.ir_capture(), 0x01);  // programming mode
  rig.instruction(FpgaDevice::kOpExitProgramming);
  // 0x05 is the constant 0x01 plus bit 2 (0x04). It takes both a programmed array and programming
  // mode switched off.
  EXPECT_EQ(rig.ir_capture(), 0x05);
}

// ---- pass key ----

struct PasskeyCase {
  const char* name;
  // Without a value the part has no pass key, and the table then expects the offered key to be
  // accepted.
  std::optional<cipher::Key> programmed;
  cipher::Key offered;
  // Makes the part refuse even the correct key.
  bool reject;
  // 1 for a match, 2 for a refusal.
  uint8_t verdict;
};

void PrintTo(const PasskeyCase& row, std::ostream* os) { *os << row.name; }

class PasskeyMatch : public ::testing::TestWithParam<PasskeyCase> {};

TEST_P(PasskeyMatch, VerdictInTheLowBitsOfByte0) {
  const PasskeyCase& c = GetParam();
  FpgaSettings s;
  s.pass_key = c.programmed;
  s.passkey_reject = c.reject;
  FpgaRig rig(kSmallA, s);
  rig.reset();
  rig.instruction(FpgaDevice::kOpEnterProgramming);
  rig.instruction(FpgaDevice::kOpPasskeyMatch);
  rig.write(128, bytes(c.offered));
  EXPECT_EQ(rig.read(128)[0] & 0x03, c.verdict);
  // The device's own flag must agree with the scanned verdict, since later security operations
  // depend on the match and not on what was read out.
  EXPECT_EQ(rig.core.device()->pass_key_matched(), c.verdict == 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PasskeyMatch,
                         ::testing::Values(PasskeyCase{"none_programmed", std::nullopt, kOtherKey, false, 1},
                                           PasskeyCase{"same", kKey, kKey, false, 1},
                                           PasskeyCase{"other", kKey, kOtherKey, false, 2},
                                           PasskeyCase{"rejecting_part", kKey, kKey, true, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SimFpgaSecurity, LockedPartRefusesSecurityChangesUntilThePassKeyMatches) {
  FpgaSettings s;
  s.pass_key = kKey;
  FpgaRig rig(kSmallA, s);
  rig.reset();
  rig.instruction(FpgaDevice::kOpEnterProgramming);
  rig.instruction(FpgaDevice::kOpAesKeyProgram);
  // Key programming gets 15 idle clocks here instead of the default 3.
  rig.write(128, bytes(kOtherKey), 15);
  rig.instruction(FpgaDevice::kOpStatus);
  EXPECT_EQ(rig.read(5)[0] & FpgaDevice::kStatusFailed, FpgaDevice::kStatusFailed);
  // The status bit alone would not show that the key stayed out, so memory is checked as well.
  EXPECT_TRUE(cipher::is_zero(rig.memory().aes_key()));

  rig.instruction(FpgaDevice::kOpPasskeyMatch);
  rig.write(128, bytes(kKey));
  // The pass key match replaced the current instruction, so key programming has to be loaded again
  // before its data.
  rig.instruction(FpgaDevice::kOpAesKeyProgram);
  rig.write(128, bytes(kOtherKey), 15);
  rig.instruction(FpgaDevice::kOpStatus);
  // The whole status is compared, so the earlier failure must not linger after a successful
  // operation.
  EXPECT_EQ(rig.read(5)[0], 0);
  EXPECT_EQ(rig.memory().aes_key(), kOtherKey);
}

// ---- AES verification and the dual key test ----

struct AesCase {
  const char* name;
  std::optional<cipher::Key> device_key;
  cipher::Key block_key;
  // 0 checks the block against the device key. With 1 the table's verdict no longer follows the
  // block's key: key_test_single passes with the wrong one.
  uint8_t selector;
  bool dual_key;
  bool test_fails;
  // 0xC0 is a pass, 0x00 a failure, and 0x80 the key test's answer on a dual key part.
  uint8_t verdict;
};

void PrintTo(const AesCase& row, std::ostream* os) { *os << row.name; }

class AesVerify : public ::testing::TestWithParam<AesCase> {};

// The order matters: the selector is scanned first, then the initial block, then the check block,
// and only the following scan captures the verdict.
TEST_P(AesVerify, VerdictInByte15) {
  const AesCase& c = GetParam();
  FpgaSettings s;
  s.aes_key = c.device_key;
  s.dual_key = c.dual_key;
  s.key_test_fail = c.test_fails;
  FpgaRig rig(kKeyCheckA, s);
  rig.reset();
  rig.instruction(FpgaDevice::kOpKeySelect);
  rig.write(3, {c.selector}, 1);
  rig.instruction(FpgaDevice::kOpAesInit);
  rig.write(128, {});
  rig.instruction(FpgaDevice::kOpAesVerify);
  // The block is derived from the key under test, so it verifies only where the part holds that
  // same key.
  const auto block = cipher::key_check_block(c.block_key);
  rig.write(128, Bytes(block.begin(), block.end()));
  EXPECT_EQ(rig.read(128)[15], c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AesVerify,
    ::testing::Values(AesCase{"right_key", kKey, kKey, 0, false, false, 0xC0},
                      AesCase{"wrong_key", kKey, kOtherKey, 0, false, false, 0x00},
                      AesCase{"no_key_programmed", std::nullopt, cipher::Key{}, 0, false, false, 0x00},
                      AesCase{"dual_key_part_user_key", kKey, kKey, 0, true, false, 0xC0},
                      AesCase{"key_test_single", kKey, kOtherKey, 1, false, false, 0xC0},
                      AesCase{"key_test_dual", kKey, kOtherKey, 1, true, false, 0x80},
                      AesCase{"key_test_failing", kKey, kKey, 1, true, true, 0x00}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- security register ----

TEST(SimFpgaSecurity, RegisterHoldsUserLockBelowTheSilsigPerFamily) {
  struct Case {
    uint32_t idcode;
    uint32_t lock;
    Bytes image;
  };
  // SILSIG 0x12345678 above a 12-bit (family A) or 24-bit (family B) lock.
  for (const Case& c : {Case{kSmallA, 0x5A3, {0xA3, 0x85, 0x67, 0x45, 0x23, 0x01}},
                        Case{kSmallB, 0x3A5A5A, {0x5A, 0x5A, 0x3A, 0x78, 0x56, 0x34, 0x12}}}) {
    FpgaSettings s;
    s.user_lock = c.lock;
    s.silsig = 0x12345678;
    FpgaRig rig(c.idcode, s);
    rig.reset();
    rig.instruction(FpgaDevice::kOpSecurityRead);
    // The scan length comes from the part because it differs by family: 6 bytes are expected for A
    // and 7 for B.
    const std::size_t bits = rig.core.part()->security_bits();
    EXPECT_EQ(rig.read(bits), c.image) << std::hex << c.idcode;
    EXPECT_EQ(rig.memory().user_lock(), c.lock);
  }
}

}  // namespace
}  // namespace sim_fpga_test
