#pragma once
// The simulated FPGA: its programming instructions and its memories (array,
// RLOCK, UROW, FlashROM, NVM, security register, keys), as the programming
// engine uses them. The part (geometry, family) follows from the TAP's
// IDCODE when the core is attached. sim/FPGA.md describes the behaviour.
//
// Tests reach the memories through memory() and change the behaviour
// (faults, busy counts) through settings() at any time.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "sim/fpga_device.h"
#include "sim/fpga_devices.h"
#include "sim/fpga_memory.h"
#include "sim/fpga_settings.h"
#include "sim/options.h"
#include "sim/tap.h"

namespace updater::sim {

class BoardFileSet;

class FpgaCore {
 public:
  static const char* options_help();
  // Takes its options from `kv`; a bad value is noted there.
  explicit FpgaCore(KeyValues& kv);
  // For tests: a core with the given settings.
  explicit FpgaCore(FpgaSettings settings);
  ~FpgaCore();

  // Takes the part from the TAP's IDCODE, makes fresh memories for it and
  // registers the FPGA's instructions on the TAP.
  void attach(Tap& tap);
  // After attach: a failure that says so when an option names a row the
  // part does not have, or lock bits it does not hold.
  Status check_part_options() const;
  // Memories kept between runs in the board folder (after attach), as the
  // folder holds them: a missing file is a fresh memory. The memory values
  // given as options are applied apart, after it.
  Status load(const std::filesystem::path& dir);
  void save(const std::filesystem::path& dir, BoardFileSet& files) const;
  // Writes what the options say the FPGA stores: keys, lock bits, SILSIG,
  // calibration marker.
  void apply_stored_options();

  // ---- test API ----
  // The part the IDCODE names; nothing for an IDCODE of no known part.
  const std::optional<FpgaPart>& part() const { return part_; }
  FpgaSettings& settings() { return settings_; }
  FpgaMemory& memory() { return memory_; }
  const FpgaMemory& memory() const { return memory_; }
  // Session state (programming mode, key selector, ...); null before attach.
  const FpgaDevice* device() const { return device_.get(); }
  FpgaDevice* device() { return device_.get(); }

 private:
  void apply_memory_options();

  FpgaSettings settings_;
  std::optional<FpgaPart> part_;
  FpgaMemory memory_;
  std::unique_ptr<FpgaDevice> device_;
};

}  // namespace updater::sim
