/*
 * Joins the option settings, the part found by IDCODE, the memories and the device that answers on
 * the TAP. Attach comes first, since it picks the part that sizes the checks and the memories.
 * Load then starts from fresh memories, which drops the option values attach wrote, so
 * apply_stored_options has to follow it.
 */
#include "sim/fpga_core.h"

namespace updater::sim {

const char* FpgaCore::options_help() { return FpgaSettings::help(); }

FpgaCore::FpgaCore(KeyValues& kv) : settings_(FpgaSettings::from_options(kv)) {}

FpgaCore::FpgaCore(FpgaSettings settings) : settings_(std::move(settings)) {}

FpgaCore::~FpgaCore() = default;

void FpgaCore::attach(Tap& tap) {
  part_ = find_fpga_part(tap.idcode());
  // An unknown IDCODE leaves part_ empty; the memories then take a default part and the device is
  // told that none was found.
  memory_.reset(part_.value_or(FpgaPart{}));
  apply_memory_options();
  device_ = std::make_unique<FpgaDevice>(settings_, memory_, part_.has_value());
  device_->attach(tap);
}

Status FpgaCore::check_part_options() const {
  // Without a known part the row count is 0, so any row option is refused.
  const uint32_t rows = part_ ? part_->row_count : 0;
  const std::pair<const char*, const std::optional<uint32_t>&> row_options[] = {
      {"row_fail", settings_.row_fail}, {"verify_fail", settings_.verify_fail}, {"auth_fail_row", settings_.auth_fail_row}};
  for (const auto& [key, row] : row_options) {
    if (!row || *row < rows) continue;
    return Status::failure("simulated board option " + std::string(key) + "=" + std::to_string(*row) + ": " +
                           (rows ? "the part has rows 0 to " + std::to_string(rows - 1)
                                 : std::string("the IDCODE names no known part")));
  }
  // With 4 lock bits, 0x0F passes and 0x1F is refused, as 0x1F >> 4 leaves 1. The test below 32
  // keeps the shift narrower than a 32-bit value.
  const uint32_t lock_bits = part_ ? part_->lock_bits() : 32;
  if (settings_.user_lock && lock_bits < 32 && (*settings_.user_lock >> lock_bits) != 0)
    return Status::failure("simulated board option lock: the part holds " + std::to_string(lock_bits) + " lock bits");
  return {};
}

// The state of a fresh device that the options name.
void FpgaCore::apply_memory_options() {
  if (settings_.aes_key) memory_.set_aes_key(*settings_.aes_key);
  if (settings_.pass_key) memory_.set_pass_key(*settings_.pass_key);
  if (settings_.user_lock) memory_.set_user_lock(*settings_.user_lock);
  if (settings_.silsig) memory_.set_silsig(*settings_.silsig);
  if (settings_.calibration) {
    // 'C' fills the low byte and the option the next: 0x41 gives 0x4143. The cast to uint8_t stops
    // a negative char from spreading into the upper bits.
    const uint32_t marker = 'C' | uint32_t(uint8_t(*settings_.calibration)) << 8;
    memory_.nvm_page(kCalibrationPage)[0] = marker;
  }
}

Status FpgaCore::load(const std::filesystem::path& dir) {
  memory_.reset(part_.value_or(FpgaPart{}));
  if (Status loaded = memory_.load(dir); !loaded) return loaded;
  // The device exists only after attach, and must take its IR capture anew from the loaded
  // memories.
  if (device_) device_->refresh_ir_capture();
  return {};
}

void FpgaCore::apply_stored_options() {
  apply_memory_options();
  if (device_) device_->refresh_ir_capture();
}

void FpgaCore::save(const std::filesystem::path& dir, BoardFileSet& files) const { memory_.save(dir, files); }

}  // namespace updater::sim
