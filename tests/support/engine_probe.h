#pragma once
// The engine's test header: an Engine whose state record and job steps a
// test may reach, to set a routine up and to see what it did. Product code
// sees only the narrow face of engine/engine.h; only tests include this.

#include "engine/engine.h"

namespace updater::testing {

class EngineProbe : public engine::Engine {
 public:
  using Engine::Engine;  // the same constructor

  using Engine::s; using Engine::port_ok; using Engine::engine_print; using Engine::engine_print_value;
  using Engine::engine_status; using Engine::engine_progress; using Engine::engine_error;
  using Engine::engine_print_bytes; using Engine::load_file; using Engine::bring_port_up;
  using Engine::tear_port_down; using Engine::require_port; using Engine::PortFailure;
  using Engine::port_failed; using Engine::write_pins; using Engine::read_tdo; using Engine::reset_pins;
  using Engine::tap_clock; using Engine::clock_bit; using Engine::clock_capture;
  using Engine::clock_capture_queued; using Engine::tap_goto; using Engine::idle_clocks;
  using Engine::leave_shift_state; using Engine::shift_in; using Engine::shift_capture;
  using Engine::dat_shift_in; using Engine::dat_shift_capture; using Engine::prepare_c0; using Engine::ir_scan;
  using Engine::ir_scan_capture; using Engine::dr_write; using Engine::dr_write_dat; using Engine::dr_read;
  using Engine::engine_delay; using Engine::calibrate_delay; using Engine::send_before_wait;
  using Engine::find_block; using Engine::dat_ptr; using Engine::dat_read; using Engine::header_read;
  using Engine::check_dat_crc; using Engine::check_dat_version; using Engine::read_support_flags;
  using Engine::check_dat_bounds; using Engine::crc16; using Engine::attach_image; using Engine::release_image;
  using Engine::refuse_damaged_image; using Engine::image_end; using Engine::locate; using Engine::read_number;
  using Engine::identify_device; using Engine::do_read_idcode; using Engine::do_read_usercode;
  using Engine::read_urow; using Engine::read_factory_row; using Engine::do_device_info;
  using Engine::do_verify_device_info; using Engine::read_security; using Engine::is_key_check_device;
  using Engine::is_row_select_device; using Engine::is_family_b;
 
  using Engine::check_aes_mac; using Engine::check_pass_key;
  using Engine::check_factory_row; using Engine::check_dual_key; using Engine::check_calibration;
  using Engine::select_key; using Engine::aes_init; using Engine::test_aes_key; using Engine::kPassKeyMatched;
  using Engine::kPassKeyZero; using Engine::kAesTestBlock; using Engine::run_engine;
  using Engine::clear_job_state; using Engine::dispatch_action; using Engine::entry_sequence;
  using Engine::exit_sequence; using Engine::check_security_request; using Engine::stop_here;
  using Engine::verify_stop_state; using Engine::ActionRoutine; using Engine::find_routine; using Engine::do_erase; using Engine::do_program; using Engine::do_verify;
  using Engine::erase_device; using Engine::urow_program; using Engine::poll_status;
  using Engine::poll_erase_status; using Engine::poll_until_clear; using Engine::first_row;
  using Engine::next_row; using Engine::program_row; using Engine::row_data_load;
  using Engine::row_data_load_enc; using Engine::verify_row; using Engine::verify_row_half;
  using Engine::row_select_vector; using Engine::row_progress; using Engine::array_program;
  using Engine::array_verify; using Engine::array_program_enc; using Engine::array_verify_enc;
  using Engine::array_rows; using Engine::rlock_program; using Engine::rlock_program_enc;
  using Engine::dat_holds; using Engine::program_data_present;
 
 
  using Engine::kEraseAction; using Engine::kKeepDesignInfo;
  using Engine::data_authenticate; using Engine::auth_status_check; using Engine::from_program;
  using Engine::from_verify; using Engine::from_program_enc; using Engine::from_select_page;
  using Engine::nvm_program; using Engine::nvm_verify; using Engine::nvm_program_enc;
  using Engine::nvm_segment_address; using Engine::nvm_segment_access; using Engine::nvm_address_image;
  using Engine::nvm_set_address; using Engine::nvm_wait_ready; using Engine::nvm_program_page;
  using Engine::nvm_read_matches; using Engine::nvm_enc_scan; using Engine::nvm_data_present;
  using Engine::security_program; using Engine::passkey_program; using Engine::aes_key_program;
  using Engine::security_register_program; using Engine::silsig_program;
};

}  // namespace updater::testing
