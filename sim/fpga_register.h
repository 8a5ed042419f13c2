#pragma once
// A data register of the simulated FPGA: a fixed number of bits kept in a
// ring, so one shift costs the same at any length, and behaviour given as
// hooks.
//
// The device acts in Run-Test/Idle: an operation runs at the first
// Run-Test/Idle clock after its data was updated (or, for an instruction
// without data, after the instruction became current). A read ends in
// Pause-DR and leaves through Update-DR without an idle clock, so the bits
// shifted in while reading never start an operation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/tap.h"

namespace updater::sim {

class FpgaRegister final : public DataRegister {
 public:
  using Bytes = std::vector<uint8_t>;  // bit i is bit i % 8 of byte i / 8

  struct Hooks {
    std::function<Bytes()> capture = {};            // loaded at Capture-DR; null: zeros
    std::function<void(const Bytes&)> update = {};  // the bits shifted in, at Update-DR
    std::function<void()> run = {};                 // first idle clock after an update
    std::function<void()> select = {};              // the instruction became current
    bool run_after_select = false;              // an instruction without data
  };

  FpgaRegister(std::size_t length, Hooks hooks);

  void select() override;
  void capture() override;
  bool tdo() const override { return bits_[head_] != 0; }
  void shift(bool tdi) override;
  void update() override;
  void idle_clock() override;

  std::size_t length() const { return bits_.size(); }

 private:
  Hooks hooks_;
  std::vector<uint8_t> bits_;  // one bit per element, logical bit i at (head_ + i) % length
  std::size_t head_ = 0;
  bool pending_ = false;
};

}  // namespace updater::sim
