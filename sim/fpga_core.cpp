#include "sim/fpga_core.h"

namespace updater::sim {

const char* FpgaCore::options_help() { return FpgaSettings::help(); }

FpgaCore::FpgaCore(KeyValues& kv, std::string& error) : settings_(FpgaSettings::from_options(kv, error)) {}

FpgaCore::FpgaCore(FpgaSettings settings) : settings_(std::move(settings)) {}

FpgaCore::~FpgaCore() = default;

void FpgaCore::attach(Tap& tap) {
  part_ = find_fpga_part(tap.idcode());
  memory_.reset(part_.value_or(FpgaPart{}));
  apply_memory_options();
  device_ = std::make_unique<FpgaDevice>(settings_, memory_, part_.has_value());
  device_->attach(tap);
}

// The state of a fresh device that the options name.
void FpgaCore::apply_memory_options() {
  if (settings_.aes_key) memory_.set_aes_key(*settings_.aes_key);
  if (settings_.pass_key) memory_.set_pass_key(*settings_.pass_key);
  if (settings_.user_lock) memory_.set_user_lock(*settings_.user_lock);
  if (settings_.silsig) memory_.set_silsig(*settings_.silsig);
  if (settings_.calibration) {
    const uint32_t marker = 'C' | uint32_t(uint8_t(*settings_.calibration)) << 8;
    memory_.nvm_page(kCalibrationPage)[0] = marker;
  }
}

bool FpgaCore::load(const std::filesystem::path& dir, std::string& error) {
  if (!memory_.load(dir, error)) return false;
  apply_memory_options();
  if (device_) device_->refresh_ir_capture();
  return true;
}

void FpgaCore::save(const std::filesystem::path& dir, BoardFileSet& files) const { memory_.save(dir, files); }

}  // namespace updater::sim
