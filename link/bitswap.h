#pragma once
// The programmer shifts bit 0 of a value first, while a serial flash takes
// each byte most significant bit first: bytes bound for the flash go out with
// their bits reversed.

#include <cstdint>

namespace updater {

// Reverses the bit order of a byte.
constexpr uint8_t bitswap(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1u) << (7 - i)));
  return r;
}

}  // namespace updater
