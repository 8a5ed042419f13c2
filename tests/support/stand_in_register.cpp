/*
 * Serves a test's chosen bits on capture and keeps the shifted-in bytes of each update.
 */
#include "support/stand_in_register.h"

namespace updater::testing {

// Only the first 8 bytes count: {0x34, 0x12} gives 0x1234.
uint64_t StandInRegister::update_value(std::size_t i) const {
  uint64_t v = 0;
  const auto& bytes = updates.at(i);
  for (std::size_t b = 0; b < bytes.size() && b < 8; ++b) v |= uint64_t{bytes[b]} << (8 * b);
  return v;
}

std::vector<bool> StandInRegister::captured() {
  return sim::bits_from_bytes(capture ? capture() : capture_bytes, length());
}

void StandInRegister::updated(const std::vector<bool>& bits) {
  updates.push_back(sim::bytes_from_bits(bits));
  // Stored first, so the callback can already read this update.
  if (on_update) on_update(updates.back());
}

}  // namespace updater::testing
