// The device checks that run before programming: pass key, AES verification
// block, factory row, dual key detection and the calibration data guard.

#include <gtest/gtest.h>

#include "engine_rig.h"

namespace engine_test {
namespace {

using updater::tools::DatBuilder;

// Builds a 16-byte register capture with only its two ends set. The verdict tests pass their value
// as `last`: bytes16(0, 0xC0) is fifteen zero bytes and then 0xC0, so a check that looked at
// another byte would see 0.
std::vector<uint8_t> bytes16(uint8_t first, uint8_t last = 0) {
  std::vector<uint8_t> b(16, 0);
  b[0] = first;
  b[15] = last;
  return b;
}

// The sixteen bytes all differ, so comparing this key with what was shifted out also catches a
// swapped or reversed byte order.
const std::vector<uint8_t> kKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

// The outcome is recorded as flags and not as an error: error_code stays 0 even when the key does
// not match. The two flags are independent, as the last case sets both.
TEST(CheckPassKey, RecordsMatchAndAllZeroKey) {
  struct Case {
    const char* name;
    // Only the two lowest bits decide, and they must be exactly 01. 0xFD ends in 01 and matches,
    // while 0x03 and 0x02 do not.
    uint8_t answer;  // byte 0 of the device's answer
    // `security_data` becomes support flag 8 of the DAT file. An all-zero key is flagged only when
    // that flag is set.
    bool zero_key, security_data;
    uint32_t flags;
  } cases[] = {
      {"low bits 1: matched", 0x01, false, true, Engine::kPassKeyMatched},
      {"low bits 1 among others", 0xFD, false, false, Engine::kPassKeyMatched},
      {"low bits 0", 0x00, false, true, 0},
      {"low bits 3", 0x03, false, true, 0},
      {"low bits 2", 0x02, false, true, 0},
      {"zero key with security data", 0x00, true, true, Engine::kPassKeyZero},
      {"zero key without security data", 0x00, true, false, 0},
      {"zero key matched", 0x01, true, true, Engine::kPassKeyMatched | Engine::kPassKeyZero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    const std::vector<uint8_t> key = c.zero_key ? std::vector<uint8_t>(16, 0) : kKey;
    DatBuilder dat;
    dat.set_block(29, key).set_support_flag(8, c.security_data);
    rig.identify(dat);
    rig.fpga.passkey_match.capture_bytes = {c.answer};
    rig.engine.check_pass_key();

    EXPECT_EQ(rig.engine.s.security_flags, c.flags);
    EXPECT_EQ(rig.engine.s.error_code, 0);
    // ASSERT stops the case here if nothing was shifted, because the next line indexes the first
    // update. An all-zero key is shifted to the device like any other.
    ASSERT_EQ(rig.fpga.passkey_match.updates.size(), 1u);
    EXPECT_EQ(rig.fpga.passkey_match.updates[0], key);
  }
}

TEST(CheckAesMac, AcceptsOnlyBothVerdictBits) {
  struct Case {
    uint8_t verdict;
    bool dual_key;
    uint8_t error;
  } cases[] = {{0xC0, false, 0}, {0xFF, false, 0}, {0x80, false, 31}, {0x40, false, 31}, {0x00, false, 31},
               {0xC0, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.verdict} << (c.dual_key ? " dual" : ""));
    EngineRig rig;
    rig.identify(DatBuilder().set_block(31, kKey));
    if (c.dual_key) rig.engine.s.family_flags |= updater::engine::kFamilyDualKey;
    rig.fpga.aes_verify.capture_bytes = bytes16(0, c.verdict);
    rig.engine.check_aes_mac();

    EXPECT_EQ(rig.engine.s.error_code, c.error);
    EXPECT_EQ(rig.text(), "");
    const std::vector<uint8_t> sent = c.dual_key ? std::vector<uint8_t>{0xAC, 0xDD, 0x0A} : std::vector<uint8_t>{0xDD, 0x0A};
    EXPECT_EQ(rig.fpga.instructions, sent);
    ASSERT_EQ(rig.fpga.aes_verify.updates.size(), 1u);
    EXPECT_EQ(rig.fpga.aes_verify.updates[0], kKey);
    if (c.dual_key) {
      EXPECT_EQ(rig.fpga.key_select.updates, std::vector<std::vector<uint8_t>>{{0}});
    }
  }
}

TEST(CheckFactoryRow, RowSelectVectorOnlyForTheRowSelectDeviceWithClearBits) {
  struct Case {
    uint32_t device;
    uint8_t byte6;
    bool row_select;
  } cases[] = {
      {kRowSelectFamilyA, 0x8F, true},   // bits 4 to 6 clear
      {kRowSelectFamilyA, 0x10, false},  // bit 4 set
      {kRowSelectFamilyA, 0x40, false},  // bit 6 set
      {kKeyCheckFamilyA, 0x00, false},   // read, nothing decided
  };
  for (const Case& c : cases) {
    EngineRig rig(c.device);
    rig.identify();
    std::vector<uint8_t> row(16, 0);
    row[6] = c.byte6;
    rig.fpga.factory_row.capture_bytes = row;
    rig.engine.check_factory_row();
    EXPECT_EQ((rig.engine.s.family_flags & updater::engine::kFamilyRowSelect) != 0, c.row_select);
    EXPECT_EQ(rig.fpga.instructions, (std::vector<uint8_t>{0xC0, 0xF9, 0xBF}));
    EXPECT_EQ(rig.fpga.factory_select.updates, std::vector<std::vector<uint8_t>>{{0}});
  }
}

TEST(CheckDualKey, TellsSingleFromDualKeyParts) {
  struct Case {
    const char* name;
    uint8_t verdict;
    bool encrypted_dat;
    uint8_t error;
    const char* text;
    bool dual;
    uint8_t key_select;
  } cases[] = {
      {"rejected", 0x00, false, 31, "\r\nFailed to verify AES Sec...", false, 0},
      {"rejected with bit 6", 0x40, true, 31, "\r\nFailed to verify AES Sec...", false, 0},
      {"single key", 0xC0, false, 0, "\r\nSingle Key Device Detected...", false, 0},
      {"dual key, plain file", 0x80, false, 0, "\r\nDual Key Device Detected...", true, 1},
      {"dual key, encrypted file", 0x80, true, 0, "\r\nDual Key Device Detected...", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(kKeyCheckFamilyB);
    rig.identify(DatBuilder().set_support_flag(10, c.encrypted_dat));
    rig.fpga.aes_verify.capture_bytes = bytes16(0, c.verdict);
    rig.engine.check_dual_key();

    EXPECT_EQ(rig.engine.s.error_code, c.error);
    EXPECT_EQ(rig.text(), std::string("\r\nChecking for Dual Key Device...\n") + c.text);
    EXPECT_EQ((rig.engine.s.family_flags & updater::engine::kFamilyDualKey) != 0, c.dual);
    EXPECT_EQ(rig.engine.s.key_select, c.key_select);
    // A dual key part takes the encrypted path even with a plain file.
    EXPECT_EQ((rig.engine.s.support_flags & (1u << 10)) != 0, c.dual || c.encrypted_dat);
    // Key 1 for the test, key 0 afterwards, also after a rejection.
    EXPECT_EQ(rig.fpga.key_select.updates, (std::vector<std::vector<uint8_t>>{{1}, {0}}));
    EXPECT_EQ(rig.fpga.instructions, (std::vector<uint8_t>{0xAC, 0xDD, 0x0A, 0xAC, 0xDD}));
    ASSERT_FALSE(rig.fpga.aes_verify.updates.empty());
    EXPECT_EQ(rig.fpga.aes_verify.updates[0], std::vector<uint8_t>(Engine::kAesTestBlock.begin(), Engine::kAesTestBlock.end()));
  }
}

// A rig whose device answers the calibration probe with `marker`.
struct CalibrationRig : EngineRig {
  // Runs the whole check in the constructor, so a test only inspects the result. The segments must
  // be in the DAT file before identify() takes it, and the marker must be in place before
  // check_calibration() reads it.
  CalibrationRig(std::vector<uint8_t> marker, const std::vector<NvmSegment>& segments) : EngineRig(kPlainFamilyB) {
    DatBuilder dat;
    set_nvm0_segments(dat, segments);
    identify(dat);
    fpga.nvm_read.capture_bytes = std::move(marker);
    engine.check_calibration();
  }
};

const std::vector<uint8_t> kCalibratedA = {'C', 'A', 0x00, 0x00, 0x00};
// The texts carry no line end of their own; the expectations below put "\n" between one text and
// the next.
const char* const kProbe = "\r\nChecking for Calibration data... ";
const char* const kCalibrated = "\r\nDevice is calibrated...";
const char* const kOverlap = "\r\nCalibration overlap detected...";

// Pages 2098 to 2110 are guarded, both included. A page holds 32 words and starts at page << 8, so
// 33 words from page 2097 spill into page 2098.
TEST(CheckCalibration, SegmentsMayNotReachTheCalibrationPages) {
  struct Case {
    const char* name;
    // Start address and word count. For 0xFFFFFFE1 words, rounding up by adding 31 gives 0 in 32
    // bits, and the overlap would be missed. A count of 0 covers no page, even when it starts
    // inside the guarded range.
    NvmSegment segment;
    bool overlap;
  } cases[] = {
      {"ends at page 2097", {2097u << 8, 32}, false},
      {"reaches page 2098", {2097u << 8, 33}, true},
      {"long run ending at page 2097", {2000u << 8, 98 * 32}, false},
      {"long run reaching page 2098", {2000u << 8, 98 * 32 + 1}, true},
      {"starts at page 2098", {2098u << 8, 1}, true},
      {"starts at page 2110", {2110u << 8, 1}, true},
      {"starts at page 2111", {2111u << 8, 1}, false},
      {"word count that would wrap round", {100u << 8, 0xFFFFFFE1}, true},
      {"no words at a calibration page", {2100u << 8, 0}, false},
      {"no words at page 0", {0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CalibrationRig rig(kCalibratedA, {c.segment});
    EXPECT_EQ(rig.engine.s.error_code, c.overlap ? 153 : 0);
    EXPECT_EQ(rig.text(), std::string(kProbe) + "\n" + kCalibrated + (c.overlap ? std::string("\n") + kOverlap : ""));
  }
}

// The first and third segments overlap, the third on pages 2105 and 2106, so the text appears
// twice. The check must go on after the first hit.
TEST(CheckCalibration, EveryOverlappingSegmentIsReported) {
  CalibrationRig rig(kCalibratedA, {{2098u << 8, 4}, {10u << 8, 4}, {2105u << 8, 64}});
  EXPECT_EQ(rig.engine.s.error_code, 153);
  EXPECT_EQ(rig.text(), std::string(kProbe) + "\n" + kCalibrated + "\n" + kOverlap + "\n" + kOverlap);
}

TEST(CheckCalibration, OnlyTheMarkersCAAndCBCount) {
  struct Case {
    std::vector<uint8_t> marker;
    bool calibrated;
  } cases[] = {{{'C', 'A'}, true}, {{'C', 'B'}, true}, {{'C', 'C'}, false}, {{'C', 0}, false}, {{'A', 'C'}, false},
               {{}, false}};
  for (const Case& c : cases) {
    CalibrationRig rig(c.marker, {{2098u << 8, 4}});
    EXPECT_EQ((rig.engine.s.family_flags & updater::engine::kFamilyCalibrated) != 0, c.calibrated);
    EXPECT_EQ(rig.engine.s.error_code, c.calibrated ? 153 : 0);
    if (!c.calibrated) {
      EXPECT_EQ(rig.text(), kProbe);
    }
  }
}

TEST(CheckCalibration, ProbesPage2098AndGivesUpOnABusyDevice) {
  EngineRig rig(kPlainFamilyB);
  rig.identify();
  rig.fpga.nvm_address.capture_bytes = {0, 0, 0, 0, 0x02};  // busy for ever
  rig.engine.check_calibration();
  EXPECT_EQ(rig.engine.s.error_code, 7);
  EXPECT_EQ(rig.text(), kProbe);
  ASSERT_FALSE(rig.fpga.nvm_address.updates.empty());
  // Read as a little-endian number, the bytes hold the address from bit 13 up: 2098 << 8 is
  // 0x83200, and shifted left by 13 it is 0x0106400000. The 0x10 in the second byte is a bit below
  // the address.
  EXPECT_EQ(rig.fpga.nvm_address.updates[0], (std::vector<uint8_t>{0x00, 0x10, 0x40, 0x06, 0x01}));
  // The address written once and then 10001 polls that shift it again.
  EXPECT_EQ(rig.fpga.nvm_address.updates.size(), 10001u);
  // The polls shift the same register without sending the instruction again, and nothing more is
  // sent after giving up.
  EXPECT_EQ(rig.fpga.instructions, std::vector<uint8_t>{0xB8});
}

}  // namespace
}  // namespace engine_test
