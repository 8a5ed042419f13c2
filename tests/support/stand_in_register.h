#pragma once
// A data register of a stand-in FPGA made of registers on a simulated TAP:
// a test sets what Capture-DR loads and reads back what the engine shifted
// in at every Update-DR, so it can both steer a routine and see its traffic.

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/tap.h"

namespace updater::testing {

class StandInRegister final : public sim::ShiftRegister {
 public:
  explicit StandInRegister(std::size_t length) : ShiftRegister(length) {}

  // What Capture-DR loads: `capture()` when it is set, for a device that
  // answers from its state; else the fixed `capture_bytes` (zeros past
  // their end).
  std::vector<uint8_t> capture_bytes;
  std::function<std::vector<uint8_t>()> capture;
  // Runs at every Update-DR with what was shifted in.
  std::function<void(const std::vector<uint8_t>&)> on_update;
  // What was shifted in, per Update-DR.
  std::vector<std::vector<uint8_t>> updates;

  uint64_t update_value(std::size_t i) const;  // update i as a little-endian number

 protected:
  std::vector<bool> captured() override;
  void updated(const std::vector<bool>& bits) override;
};

}  // namespace updater::testing
