// Device checks that run between identification and the action: the AES
// verification block, the pass key, the factory row, dual key detection and
// the calibration data guard; plus the two AES steps they share with the
// encrypted programming paths.

#include <algorithm>
#include <array>

#include "engine/dat_blocks.h"
#include "engine/device_table.h"
#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

// The AES verify register reports acceptance in the top two bits of byte 15.
constexpr uint8_t kAesAccepted = 0x80;
constexpr uint8_t kAesSingleKey = 0x40;

// Calibration data sits from page 2098 (NVM address 0x83200) up to page 2110.
constexpr uint32_t kCalibrationFirstPage = 2098;
constexpr uint32_t kCalibrationLastPage = 2110;
// NVM address register image of page 2098, offset 0: bit 12 set, the address
// from bit 13 on.
constexpr std::array<uint8_t, 5> kCalibrationAddress = {0x00, 0x10, 0x40, 0x06, 0x01};
constexpr uint32_t kNvmBusyPolls = 10000;
constexpr uint8_t kNvmBusyBits = 0x06;  // bits 33 and 34 of the address register

bool aes_accepted(uint8_t verdict) { return (verdict & (kAesAccepted | kAesSingleKey)) == (kAesAccepted | kAesSingleKey); }

}  // namespace

void Engine::select_key(uint8_t value) {
  ir_scan(op_key_select, kPauseIr);
  dr_write(3, &value, 1);
}

void Engine::aes_init() {
  ir_scan(op_aes_init, kPauseIr);
  dr_write(128, nullptr, 3);
  engine_delay(165);
}

void Engine::check_pass_key() {
  ir_scan(op_passkey_match, kPauseIr);
  dr_write_dat(kBlockPassKey, 128, 0, 3);
  engine_delay(1250);
  dr_read(128, s.buffer_a.data());
  if ((s.buffer_a[0] & 0x03) == 0x01) s.security_flags |= kPassKeyMatched;

  if (s.support_flags & (1u << kSupportSecurity)) {
    bool all_zero = true;
    for (uint32_t offset = 0; offset < 16; offset += 4) all_zero = all_zero && dat_read(kBlockPassKey, offset, 4) == 0;
    if (all_zero) s.security_flags |= kPassKeyZero;
  }
}

void Engine::check_aes_mac() {
  if (s.family_flags & kFamilyDualKey) select_key(0);
  aes_init();
  ir_scan(op_aes_verify, kPauseIr);
  dr_write_dat(kBlockAesVerify, 128, 0, 3);
  engine_delay(90);
  dr_read(128, s.buffer_a.data());
  if (!aes_accepted(s.buffer_a[15])) s.error_code = kErrorAesKey;
}

void Engine::check_factory_row() {
  read_factory_row();
  if (!is_row_select_device()) return;
  const DeviceEntry* dat_part = find_device(dat_read(kBlockHeader, kDatIdcodeOffset, 4));
  const bool dat_for_same_part = dat_part && dat_part->row_select;
  if (dat_for_same_part && (s.buffer_a[6] & 0x70) == 0) s.family_flags |= kFamilyRowSelect;
}

void Engine::test_aes_key() {
  s.buffer_a = kAesTestBlock;
  ir_scan(op_aes_verify, kPauseIr);
  dr_write(128, s.buffer_a.data(), 3);
  engine_delay(90);
  dr_read(128, s.buffer_b.data());
}

void Engine::check_dual_key() {
  engine_print("\r\nChecking for Dual Key Device...");
  select_key(1);
  aes_init();
  test_aes_key();

  const uint8_t verdict = s.buffer_b[15];
  if (!(verdict & kAesAccepted)) {
    engine_print("\r\nFailed to verify AES Sec...");
    s.error_code = kErrorAesKey;
  } else if (verdict & kAesSingleKey) {
    engine_print("\r\nSingle Key Device Detected...");
  } else {
    engine_print("\r\nDual Key Device Detected...");
    s.family_flags |= kFamilyDualKey;
    s.key_select = (s.support_flags & (1u << kSupportEncArray)) ? 2 : 1;
    // A dual key part takes every array through the encrypted path.
    s.support_flags |= 1u << kSupportEncArray;
  }

  select_key(0);
  aes_init();
}

void Engine::check_calibration() {
  engine_print("\r\nChecking for Calibration data... ");

  std::copy(kCalibrationAddress.begin(), kCalibrationAddress.end(), s.buffer_b.begin());
  ir_scan(op_nvm_address, kPauseIr);
  dr_write(35, s.buffer_b.data(), 3);
  engine_delay(20);
  for (uint32_t poll = 0;; ++poll) {
    engine_delay(100);
    dr_read(35, s.buffer_a.data(), s.buffer_b.data());
    if ((s.buffer_a[4] & kNvmBusyBits) == 0) break;
    if (poll >= kNvmBusyPolls) {
      s.error_code = kErrorStatusTimeout;
      return;
    }
  }

  ir_scan(op_nvm_read, kPauseIr);
  dr_write(35, nullptr, 3);
  engine_delay(30);
  s.buffer_a.fill(0);
  dr_read(35, s.buffer_a.data());
  if (s.buffer_a[0] == 'C' && (s.buffer_a[1] == 'A' || s.buffer_a[1] == 'B')) {
    s.family_flags |= kFamilyCalibrated;
    engine_print("\r\nDevice is calibrated...");
  }
  if (!(s.family_flags & kFamilyCalibrated)) return;

  // Refuse NVM block 0 data that would overwrite the calibration pages. The
  // end page is worked out in 64 bits so a huge word count cannot wrap round
  // below the calibration pages, and a segment without words writes nothing.
  const uint32_t segments = dat_read(kBlockNvm0SegmentCount, 0, 2);
  for (uint32_t segment = 0; segment < segments; ++segment) {
    const uint32_t address = nvm_segment_address(0, segment);
    const uint64_t words = dat_read(kBlockNvm0WordCounts, 4 * segment, 4);
    if (words == 0) continue;
    const uint64_t first_page = address >> 8;
    const uint64_t offset = address & 0x7F;
    const uint64_t last_page = first_page + ((offset + words + 31) >> 5) - 1;
    if (last_page >= kCalibrationFirstPage && first_page <= kCalibrationLastPage) {
      engine_print("\r\nCalibration overlap detected...");
      s.error_code = kErrorCalibrationOverlap;
    }
  }
}

}  // namespace updater::engine
