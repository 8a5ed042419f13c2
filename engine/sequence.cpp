// One engine job: the DAT checks, the TAP reset, identification, the entry
// sequence that puts the device into its programming state, the security
// pre-check and device checks, the action's routine, and the exit sequence.

#include <array>

#include "engine/dat_blocks.h"
#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

constexpr uint32_t bit(int n) { return 1u << n; }
// support_flags bit 7 on its own makes "verify" acceptable.
constexpr int kSupportVerifyOnly = 7;
constexpr uint32_t kSupportAnyEncrypted = 0xFC00;  // bits 10 to 15

const char* const kActionNotFound = "\r\nAction not found...";

bool verify_data_present(uint32_t support) {
  return (support & bit(kSupportArray)) ||
         ((support & bit(kSupportFlashRom)) && !(support & bit(kSupportEncFlashRom))) ||
         (support & bit(kSupportVerifyOnly));
}

// Actions that only look at the device skip the security pre-check and the
// checks that programming needs.
bool is_information_action(uint8_t code) {
  return code == kActionDeviceInfo || code == kActionReadIdcode || code == kActionVerifyDeviceInfo;
}

}  // namespace

void Engine::clear_job_state() {
  s.security_flags = 0;
  s.error_code = 0;
  // Family, dual key, calibration and row select bits describe the board of
  // this job only; left over from the previous job they would mislead it.
  s.family_flags = 0;
  // A new image may hold other blocks at the offsets the last job cached.
  s.cache_id = 0;
  s.cache_start = 0;
  stop_state_.clear();
}

const Engine::ActionRoutine* Engine::find_routine(uint8_t action_code) {
  static constexpr std::array<ActionRoutine, 6> kDispatchTable{{
      {kActionDeviceInfo, &Engine::do_device_info, nullptr},
      {kActionReadIdcode, &Engine::do_read_idcode, nullptr},
      {kActionErase, &Engine::do_erase, nullptr},
      {kActionProgram, &Engine::do_program, nullptr},
      {kActionVerify, &Engine::do_verify, verify_data_present},
      {kActionVerifyDeviceInfo, &Engine::do_verify_device_info, nullptr},
  }};
  for (const ActionRoutine& routine : kDispatchTable)
    if (routine.code == action_code) return &routine;
  return nullptr;
}

bool action_has_routine(uint8_t action_code, uint32_t support_flags) {
  if (action_code == kActionReadUsercode) return true;
  const Engine::ActionRoutine* routine = Engine::find_routine(action_code);
  return routine && (!routine->supported || routine->supported(support_flags));
}

bool Engine::stop_here(std::string_view state) {
  if (!host_.stop_requested()) return false;
  s.error_code = kErrorStopped;
  stop_state_ = state;
  return true;
}

std::string_view Engine::verify_stop_state(std::string_view unverified) const {
  if (s.action_code == kActionProgram) return unverified;
  return "nothing was changed; the verify did not finish";
}

uint8_t Engine::run_engine() {
  clear_job_state();
  if (!check_dat_bounds()) return s.error_code;
  check_dat_crc();
  if (s.error_code) return s.error_code;
  check_dat_version();
  if (s.error_code) return s.error_code;
  read_support_flags();
  tap_goto(kTestLogicReset);
  dispatch_action();
  return s.error_code;
}

void Engine::dispatch_action() {
  identify_device();
  if (s.error_code) return;

  if (s.action_code == kActionReadUsercode) {
    do_read_usercode();
    return;
  }

  entry_sequence();
  if (s.error_code) return;

  read_security();
  if (!is_information_action(s.action_code)) {
    check_security_request();
    if (!s.error_code && is_key_check_device()) check_dual_key();
    const bool programs_nvm = s.action_code == kActionProgram || s.action_code == kActionProgramNvm;
    const bool plain_nvm0 = (s.support_flags & bit(kSupportNvm0)) && !(s.support_flags & bit(kSupportEncNvm0));
    if (!s.error_code && programs_nvm && plain_nvm0) check_calibration();
  }

  if (!s.error_code) {
    if (action_has_routine(s.action_code, s.support_flags)) {
      (this->*find_routine(s.action_code)->run)();
    } else {
      engine_print(kActionNotFound);
      s.error_code = kErrorActionNotFound;
    }
  }

  exit_sequence();
}

void Engine::entry_sequence() {
  // Boundary-scan preload keeps the pins at the values the DAT file gives
  // while the device is in its programming state.
  ir_scan_capture(op_preload, &s.scratch, kPauseIr);
  dat_read(kBlockPreload, 0, 1);
  if (s.dat_avail) {
    tap_goto(kShiftDr);
    dat_shift_in(kBlockPreload, s.bsr_length, 0);
    tap_goto(kRunTestIdle);
  }

  prepare_c0();
  ir_scan(op_enter_programming, kPauseIr);
  dr_write(18, nullptr, 3);
  engine_delay(1875);
  dr_read(18, s.buffer_a.data());
  if ((s.buffer_a[2] & 0x03) != 0x03) {
    s.error_code = kErrorProgrammingMode;
    return;
  }

  if (!is_information_action(s.action_code) && (s.support_flags & kSupportAnyEncrypted)) {
    s.scratch = 0;
    for (uint32_t offset = 0; offset < 16; ++offset)
      s.scratch |= static_cast<uint8_t>(dat_read(kBlockAesVerify, offset, 1));
    if (s.dat_avail && s.scratch) {
      check_aes_mac();
      if (s.error_code) return;
    }
  }

  dat_read(kBlockPassKey, 0, 1);
  if (s.dat_avail) check_pass_key();

  if (is_key_check_device()) check_factory_row();
}

void Engine::exit_sequence() {
  ir_scan(op_exit, kRunTestIdle);
  engine_delay(200);
  ir_scan_capture(op_exit_check, &s.scratch, kRunTestIdle);
  if (!(s.scratch & 0x04)) {
    ir_scan(op_exit_finish, kRunTestIdle);
    idle_clocks(1);
  }
  engine_delay(250);
  tap_goto(kTestLogicReset);
}

void Engine::check_security_request() {
  const uint32_t f = s.support_flags;
  const uint32_t sec = s.security_flags;
  // What the DAT file wants to program: array, FlashROM, NVM blocks 0 to 3.
  const uint32_t requested = (f & 0x03) | ((f >> 1) & 0x3C);
  // Which of those it brings encrypted.
  const uint32_t expected = (f >> 10) & 0xFF;

  // Which encrypted programming the device has enabled, and the protection
  // bits that block a plain update of each requested part.
  uint32_t present = 0;
  uint32_t mask = 0;
  if (sec & (1u << 20)) present |= 0x01;
  if ((requested & 0x01) && !(present & 0x01)) mask |= 0x3000;
  if (sec & (1u << 18)) present |= 0x02;
  if ((requested & 0x02) && !(present & 0x02)) mask |= 0x30000;
  if (sec & (1u << 2)) present |= 0x04;
  if (sec & (1u << 5)) present |= 0x08;
  if (sec & (1u << 8)) present |= 0x10;
  if (sec & (1u << 11)) present |= 0x20;
  if ((requested & 0x3C) && !(present & 0x3C)) mask |= 0x6DB;

  dat_read(kBlockPassKey, 0, 1);
  if (!s.dat_avail) {
    if ((present & requested) != (expected & requested) || (sec & mask)) s.error_code = kErrorSecurityRequest;
  } else if (present && !(sec & kPassKeyMatched)) {
    s.error_code = kErrorPassKey;
  }
}

}  // namespace updater::engine
