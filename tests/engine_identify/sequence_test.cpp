// The job: DAT checks, identification, entry sequence, security pre-check,
// device checks, dispatch and exit sequence, seen through the instructions
// that reach the device.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "engine_rig.h"

namespace engine_test {
namespace {

using updater::engine::kActionDeviceInfo;
using updater::engine::kActionProgramNvm;
using updater::engine::kActionReadIdcode;
using updater::engine::kActionReadUsercode;
using updater::engine::kActionUnknown;
using updater::engine::kActionVerify;
using updater::engine::kActionVerifyDeviceInfo;
using updater::sim::TapState;
using updater::tools::DatBuilder;
using Instructions = std::vector<uint8_t>;

// Runs complete jobs against a simulated FPGA and checks the instruction stream, the error code
// and the state the TAP is left in. DatBuilder makes an image, EngineRig loads it, and run()
// returns the engine's error code while the rig's FPGA records what reached it. The path table
// spells each expected stream as named fragments glued together by join(), so a step that is
// added, lost or reordered fails the comparison. Later tests write engine state directly before a
// run or a single call, to pin what the state decides and what a new job has to clear.
Instructions join(std::initializer_list<Instructions> parts) {
  Instructions all;
  for (const Instructions& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The fragments below are compared as part of one exact stream, so the byte order inside each
// matters. They are in the order a job sends them, with the action's own instructions coming
// between the checks and kExit.
const Instructions kIdentify = {0x0F};
const Instructions kEntry = {0x01, 0xC0, 0x80};
const Instructions kFactoryRow = {0xC0, 0xF9, 0xBF};
const Instructions kSecurity = {0xA4};
// The same five instructions are expected whether the device accepts or rejects the test block. A
// rejection shows only in the error code, 31, and the exit sequence still follows.
const Instructions kDualKey = {0xAC, 0xDD, 0x0A, 0xAC, 0xDD};
const Instructions kCalibration = {0xB8, 0xB7};
const Instructions kExit = {0x81, 0xFF, 0x07};
const char* const kNotFound = "\r\nAction not found...";

// One job from start to finish. `sent` is the whole stream, not an excerpt, and `end_state` tells
// whether the exit sequence ran: rows that end with kExit finish in TestLogicReset, the others
// stay in PauseDr or RunTestIdle.
struct PathCase {
  const char* name;
  uint32_t device;
  uint8_t action;
  // Runs after the row's IDCODE is in the file and before the image is loaded, so it can change
  // both the file and the simulated device.
  std::function<void(DatBuilder&, FakeFpga&)> setup;
  uint8_t error;
  Instructions sent;
  TapState end_state;
};

// Rows without special setup need a real callable here, because calling an empty std::function
// throws.
void nothing(DatBuilder&, FakeFpga&) {}

TEST(Dispatch, EachPathSendsItsInstructions) {
  const PathCase cases[] = {
      {"read_idcode", kPlainFamilyA, kActionReadIdcode, nothing, 0,
       join({kIdentify, kEntry, kSecurity, {0x0F}, kExit}), TapState::TestLogicReset},
      {"read_usercode has neither entry nor exit", kPlainFamilyA, kActionReadUsercode, nothing, 0,
       join({kIdentify, {0x0E}}), TapState::PauseDr},
      {"unknown action", kPlainFamilyA, kActionUnknown, nothing, 150, join({kIdentify, kEntry, kSecurity, kExit}),
       TapState::TestLogicReset},
      {"unknown action on a key-check device", kKeyCheckFamilyA, kActionUnknown,
       [](DatBuilder&, FakeFpga& f) { f.aes_verify.capture_bytes.assign(16, 0xC0); }, 150,
       join({kIdentify, kEntry, kFactoryRow, kSecurity, kDualKey, kExit}), TapState::TestLogicReset},
      {"information actions skip the dual key check", kKeyCheckFamilyA, kActionReadIdcode, nothing, 0,
       join({kIdentify, kEntry, kFactoryRow, kSecurity, {0x0F}, kExit}), TapState::TestLogicReset},
      {"verify without array, FlashROM or bit 7", kPlainFamilyA, kActionVerify, nothing, 150,
       join({kIdentify, kEntry, kSecurity, kExit}), TapState::TestLogicReset},
      {"verify with encrypted FlashROM only", kPlainFamilyA, kActionVerify,
       [](DatBuilder& d, FakeFpga& f) {
         // Capturing the enable bit lets the request through the security pre-check, so the 150
         // comes from choosing the verify action and not from a 154 refusal.
         d.set_support_flag(1).set_support_flag(11);
         f.security.capture_bytes = {0x40};  // encrypted FlashROM programming enabled
       },
       150, join({kIdentify, kEntry, kSecurity, kExit}), TapState::TestLogicReset},
      {"programming mode refused", kPlainFamilyA, kActionReadIdcode,
       [](DatBuilder&, FakeFpga& f) { f.program_mode.capture_bytes = {0x00, 0x00, 0x01}; }, 25,
       join({kIdentify, kEntry}), TapState::PauseDr},
      {"device does not match the file", kPlainFamilyA, kActionReadIdcode,
       [](DatBuilder& d, FakeFpga&) { d.set_idcode(kPlainFamilyB); }, 6, kIdentify, TapState::RunTestIdle},
      {"dual key check rejects the test block", kKeyCheckFamilyB, kActionUnknown, nothing, 31,
       join({kIdentify, kEntry, kFactoryRow, kSecurity, kDualKey, kExit}), TapState::TestLogicReset},
      {"security pre-check refuses", kPlainFamilyA, kActionUnknown,
       [](DatBuilder& d, FakeFpga& f) {
         // Bit 0 requests the plain array, which conflicts with the device's write protection. The
         // refusal comes after kEntry, so the exit sequence must still be sent.
         d.set_support_flag(0);
         f.security.capture_bytes = {0x02};  // array write protected
       },
       154, join({kIdentify, kEntry, kSecurity, kExit}), TapState::TestLogicReset},
      {"AES verification block rejected", kPlainFamilyA, kActionUnknown,
       [](DatBuilder& d, FakeFpga&) { d.set_support_flag(10).set_block(31, std::vector<uint8_t>(16, 0x5A)); }, 31,
       join({kIdentify, kEntry, {0xDD, 0x0A}}), TapState::PauseDr},
      {"pass key presented when the file has one", kPlainFamilyA, kActionReadIdcode,
       [](DatBuilder& d, FakeFpga&) { d.set_block(29, std::vector<uint8_t>(16, 0x11)); }, 0,
       join({kIdentify, kEntry, {0x92}, kSecurity, {0x0F}, kExit}), TapState::TestLogicReset},
      {"calibration probe before plain NVM programming", kPlainFamilyB, kActionProgramNvm,
       [](DatBuilder& d, FakeFpga&) { d.set_support_flag(3); }, 150,
       join({kIdentify, kEntry, kSecurity, kCalibration, kExit}), TapState::TestLogicReset},
      {"no calibration probe for encrypted NVM", kPlainFamilyB, kActionProgramNvm,
       [](DatBuilder& d, FakeFpga& f) {
         // Bit 3 alone, in the row above, brings the calibration probe. Adding bit 12 marks the
         // same block as encrypted, and the expected stream then differs only by the missing
         // kCalibration.
         d.set_support_flag(3).set_support_flag(12);
         f.security.capture_bytes = {0x04};  // encrypted NVM block 0 programming enabled
       },
       150, join({kIdentify, kEntry, kSecurity, kExit}), TapState::TestLogicReset},
  };
  // Each row gets its own rig, since recorded instructions and engine state would otherwise carry
  // over into the next comparison.
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.device);
    DatBuilder dat;
    // Must precede setup(): the mismatch row replaces this IDCODE with another device's to get
    // error 6.
    dat.set_idcode(c.device);
    c.setup(dat, rig.fpga);
    rig.load(dat);

    EXPECT_EQ(rig.run(c.action), c.error);
    EXPECT_EQ(rig.fpga.instructions, c.sent);
    EXPECT_EQ(rig.fpga.tap.state(), c.end_state);
    // Checked in both directions: 150 must print the message, and the other results, such as 31 or
    // 154, must not.
    const bool not_found = rig.text().find(kNotFound) != std::string::npos;
    EXPECT_EQ(not_found, c.error == 150);
  }
}

// Compares the entire text, where the path table only searches for the message. The single status
// line shows that the security read came before the action was refused.
TEST(Dispatch, UnknownActionSaysSoAfterTheChecks) {
  EngineRig rig;
  rig.load(DatBuilder().set_idcode(kPlainFamilyA));
  EXPECT_EQ(rig.run(kActionUnknown), 150);
  EXPECT_EQ(rig.text(), kNotFound);
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Reading Security..."});
}

TEST(ExitSequence, SkipsTheFinishingInstructionWhenTheCaptureHasBit2) {
  EngineRig rig;
  // 0x05 is binary 101, so bit 2 is set and the two lowest bits keep the 01 that JTAG requires of
  // an instruction register capture. The stream then ends after 0xFF, without the 0x07 of kExit,
  // yet the TAP must still reach reset.
  rig.fpga.tap.set_ir_capture(0x05);
  rig.load(DatBuilder().set_idcode(kPlainFamilyA));
  EXPECT_EQ(rig.run(kActionReadIdcode), 0);
  EXPECT_EQ(rig.fpga.instructions, join({kIdentify, kEntry, kSecurity, {0x0F}, {0x81, 0xFF}}));
  EXPECT_EQ(rig.fpga.tap.state(), TapState::TestLogicReset);
}

TEST(EntrySequence, PreloadsTheBoundaryScanRegisterFromBlock2) {
  EngineRig rig;  // 372 boundary-scan cells
  // Takes the place of the register behind instruction 0x01. The TAP is given its address, so it
  // has to stay alive until the run is over.
  StandInRegister boundary(372);
  rig.fpga.tap.attach(0x01, &boundary);
  std::vector<uint8_t> preload(47);
  // 37 is odd, so all 47 bytes differ modulo 256 and a swapped or shifted byte cannot go
  // unnoticed.
  for (std::size_t i = 0; i < preload.size(); ++i) preload[i] = static_cast<uint8_t>(i * 37 + 5);
  rig.load(DatBuilder().set_idcode(kPlainFamilyA).set_block(2, preload));

  EXPECT_EQ(rig.run(kActionReadIdcode), 0);
  ASSERT_FALSE(boundary.updates.empty());
  std::vector<uint8_t> expected = preload;
  // 46 bytes hold 368 bits, which leaves 4 for the last one. Its value 46 * 37 + 5 is 0xAB modulo
  // 256, and only the low half, 0x0B, fits into the register.
  expected.back() &= 0x0F;  // 372 bits end in the middle of the last byte
  EXPECT_EQ(boundary.updates[0], expected);
}

// The check needs an encrypted part in the file, a usable block 31 and an action that is not one
// of the information actions. The negative rows take away one condition at a time.
TEST(EntrySequence, ChecksTheAesBlockOnlyWhenItMatters) {
  const std::vector<uint8_t> block(16, 0x5A);
  const std::vector<uint8_t> zeros(16, 0);
  struct Case {
    const char* name;
    uint8_t action;
    int encrypted_bit;  // -1: none
    const std::vector<uint8_t>* block31;
    bool checked;
  } cases[] = {
      {"encrypted array", kActionUnknown, 10, &block, true},
      {"encrypted NVM block 3", kActionUnknown, 15, &block, true},
      {"plain file", kActionUnknown, -1, &block, false},
      {"all-zero block", kActionUnknown, 10, &zeros, false},
      {"no block", kActionUnknown, 10, nullptr, false},
      {"device_info", kActionDeviceInfo, 10, &block, false},
      {"read_idcode", kActionReadIdcode, 10, &block, false},
      {"verify_device_info", kActionVerifyDeviceInfo, 10, &block, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    rig.fpga.aes_verify.capture_bytes.assign(16, 0xC0);
    DatBuilder dat;
    dat.set_idcode(kPlainFamilyA);
    if (c.encrypted_bit >= 0) dat.set_support_flag(c.encrypted_bit);
    if (c.block31) dat.set_block(31, *c.block31);
    rig.load(dat);
    rig.run(c.action);
    const Instructions& sent = rig.fpga.instructions;
    // 0x0A is a reliable sign only because this device has no dual key check. The identify, entry,
    // security and exit fragments do not contain it, whereas kDualKey does.
    const bool checked = std::find(sent.begin(), sent.end(), 0x0A) != sent.end();
    EXPECT_EQ(checked, c.checked);
    if (c.checked) {
      // Read only for rows that expect the check, because without it there may be no recorded
      // update to index.
      EXPECT_EQ(rig.fpga.aes_verify.updates[0], block);
    }
  }
}

// Calls the pre-check alone with chosen request and device bits, which covers combinations without
// building a device capture for each.
TEST(SecurityPreCheck, ComparesRequestWithDeviceSecurity) {
  // These are the DAT support flags. An encrypted part sets two of them, the bit for the part and
  // the one that marks it encrypted, as in kArray | kEncArray.
  constexpr uint32_t kArray = 1u << 0, kFlashRom = 1u << 1, kNvm0 = 1u << 3, kEncArray = 1u << 10,
                     kEncNvm0 = 1u << 12;
  // Device-side bits, all in security_flags. The pass key match shares that word, so a matched row
  // simply ORs it in.
  constexpr uint32_t kDevEncArray = 1u << 20, kDevArrayWriteProtected = 1u << 13, kDevFlashRomReadProtected = 1u << 16,
                     kDevNvm0ReadProtected = 1u << 0, kDevEncNvm0 = 1u << 2, kMatched = Engine::kPassKeyMatched;
  // A pass key changes the outcome of the same conflict. A plain array on a device that expects
  // encryption gives 154 without a key, 35 with a key that did not match and 0 once it matched.
  struct Case {
    const char* name;
    uint32_t support, security;
    bool pass_key;
    uint8_t error;
  } cases[] = {
      {"nothing requested passes whatever the device holds", 0, 0x00FFFFFF, false, 0},
      {"plain array onto an open device", kArray, 0, false, 0},
      {"plain array onto a write-protected device", kArray, kDevArrayWriteProtected, false, 154},
      {"encrypted array, device not enabled for it", kArray | kEncArray, 0, false, 154},
      {"encrypted array onto an enabled device", kArray | kEncArray, kDevEncArray | kDevArrayWriteProtected, false,
       0},
      {"plain array, device expects encrypted", kArray, kDevEncArray, false, 154},
      {"plain FlashROM onto a read-protected device", kFlashRom, kDevFlashRomReadProtected, false, 154},
      {"plain NVM onto a protected device", kNvm0, kDevNvm0ReadProtected, false, 154},
      {"plain NVM, device expects encrypted", kNvm0, kDevEncNvm0, false, 154},
      {"encrypted NVM onto an enabled device", kNvm0 | kEncNvm0, kDevEncNvm0 | kDevNvm0ReadProtected, false, 0},
      {"pass key, device security set, not matched", kArray, kDevEncArray, true, 35},
      {"pass key, device security set, matched", kArray, kDevEncArray | kMatched, true, 0},
      {"pass key, only protection bits set", kArray, kDevArrayWriteProtected, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    DatBuilder dat;
    if (c.pass_key) dat.set_block(29, std::vector<uint8_t>(16, 0x77));
    rig.identify(dat);
    // Written after identify() and just before the call, so the check sees exactly the values of
    // the row.
    rig.engine.s.support_flags = c.support;
    rig.engine.s.security_flags = c.security;
    rig.engine.check_security_request();
    EXPECT_EQ(rig.engine.s.error_code, c.error);
    // The decision must come from state already read: the check itself sends nothing and prints
    // nothing, even when it refuses.
    EXPECT_TRUE(rig.fpga.instructions.empty());
    EXPECT_EQ(rig.text(), "");
  }
}

TEST(Job, FamilyFlagsDescribeOnlyTheCurrentBoard) {
  EngineRig rig;
  // The final comparison is for equality, so a job that only ORs in its own family bit would fail
  // with the old bits still set.
  rig.engine.s.family_flags = 0xFF;  // left by a job on a dual key, calibrated family B board
  rig.load(DatBuilder().set_idcode(kPlainFamilyA));
  EXPECT_EQ(rig.run(kActionReadIdcode), 0);
  EXPECT_EQ(rig.engine.s.family_flags, updater::engine::kFamilyA);
}

TEST(Job, SecurityFlagsAndErrorStartClear) {
  EngineRig rig;
  rig.engine.s.security_flags = 0xFFFFFFFF;
  // A stale code would come back from run() as 99, so the 0 below proves it was cleared at the
  // start.
  rig.engine.s.error_code = 99;
  rig.load(DatBuilder().set_idcode(kPlainFamilyA));
  EXPECT_EQ(rig.run(kActionReadIdcode), 0);
  EXPECT_EQ(rig.engine.s.security_flags, 0u);
}

// The image has to be refused before the first port access.
TEST(Job, DamagedImagesNeverReachTheDevice) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Rows with -1 accept any nonzero code, so they do not pin which check notices the damage.
    int error;  // -1: any refusal
  } cases[] = {
      {"one bit flipped", [](std::vector<uint8_t>& i) { i[40] ^= 0x10; }, 100},
      {"length field zero", [](std::vector<uint8_t>& i) { i[25] = i[26] = i[27] = i[28] = 0; }, 100},
      {"cut short", [](std::vector<uint8_t>& i) { i.resize(i.size() - 20); }, -1},
      {"length beyond the loaded bytes", [](std::vector<uint8_t>& i) { i[27] = 0x40; }, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig;
    std::vector<uint8_t> image =
        DatBuilder().set_idcode(kPlainFamilyA).set_block(29, std::vector<uint8_t>(16, 1)).build();
    c.damage(image);
    // Bypasses rig.load() to hand over the damaged bytes as they are. The engine gets a bare
    // pointer, so `image` must outlive the run, and the size is taken after the damage because one
    // row shortens the vector.
    rig.engine.s.dat_image = image.data();
    rig.engine.s.dat_size = static_cast<uint32_t>(image.size());

    const uint8_t error = rig.run(kActionReadIdcode);
    if (c.error >= 0) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_NE(error, 0);
    // Counts raw port writes, not decoded instructions, so even TAP clocking without an
    // instruction would fail here.
    EXPECT_EQ(rig.port.writes, 0u);
  }
}

}  // namespace
}  // namespace engine_test
