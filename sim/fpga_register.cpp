/*
 * Keeps the register's bits in a ring whose head is the next bit out, and turns TAP events into
 * hook calls, with pending_ carrying a due operation from select() or update() to the first idle
 * clock.
 */
#include "sim/fpga_register.h"

#include <algorithm>

namespace updater::sim {

// At least one bit is kept, so that bits_[head_] is valid even for length 0.
FpgaRegister::FpgaRegister(std::size_t length, Hooks hooks)
    : hooks_(std::move(hooks)), bits_(std::max<std::size_t>(length, 1), 0) {}

void FpgaRegister::select() {
  pending_ = hooks_.run_after_select && hooks_.run;
  if (hooks_.select) hooks_.select();
}

void FpgaRegister::capture() {
  pending_ = false;
  head_ = 0;
  std::fill(bits_.begin(), bits_.end(), 0);
  if (!hooks_.capture) return;
  const Bytes value = hooks_.capture();
  for (std::size_t i = 0; i < bits_.size() && i / 8 < value.size(); ++i) bits_[i] = (value[i / 8] >> (i % 8)) & 1u;
}

void FpgaRegister::shift(bool tdi) {
  // The bit at the head has just gone out; the new bit takes its place at
  // the far end of the register.
  bits_[head_] = tdi ? 1 : 0;
  head_ = head_ + 1 == bits_.size() ? 0 : head_ + 1;
}

void FpgaRegister::update() {
  if (hooks_.update) {
    // Rounded up to whole bytes: 18 bits give 3.
    Bytes value((bits_.size() + 7) / 8, 0);
    std::size_t at = head_;
    for (std::size_t i = 0; i < bits_.size(); ++i) {
      if (bits_[at]) value[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
      at = at + 1 == bits_.size() ? 0 : at + 1;
    }
    hooks_.update(value);
  }
  pending_ = static_cast<bool>(hooks_.run);
}

void FpgaRegister::idle_clock() {
  if (!pending_) return;
  // Cleared before the call, so further idle clocks do not repeat the operation.
  pending_ = false;
  hooks_.run();
}

}  // namespace updater::sim
