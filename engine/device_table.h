#pragma once
// The parts the engine programs: what their IDCODE looks like and the facts
// the engine needs of each, one row per part.

#include <cstdint>
#include <span>

namespace updater::engine {

// Bits of the engine's family_flags: the part's family, from its table
// entry, and what the device checks found out about it.
inline constexpr uint8_t kFamilyA = 0x01;
inline constexpr uint8_t kFamilyB = 0x02;
inline constexpr uint8_t kFamilyDualKey = 0x08;     // a dual key part (check_dual_key)
inline constexpr uint8_t kFamilyCalibrated = 0x10;  // NVM block 0 holds calibration data
inline constexpr uint8_t kFamilyRowSelect = 0x20;   // rows need the row-group select vector

struct DeviceEntry {
  uint32_t mask;         // the IDCODE bits that tell this part
  uint32_t value;        // those bits' value
  uint8_t family;        // kFamilyA or kFamilyB
  uint32_t row_count;    // rows of the FPGA array
  uint8_t block_count;   // array blocks (RLOCK scans)
  uint32_t bsr_length;   // boundary-scan register bits
  // The factory row and dual key checks run on this part, from silicon
  // revision `key_check_revision` (IDCODE bits 28 to 31) on.
  bool key_check;
  uint8_t key_check_revision;
  // The part may need the row-group select vector before each row, as its
  // factory row tells.
  bool row_select;
};

// Every part, in the order identification tries them.
std::span<const DeviceEntry> device_table();

// The first part whose IDCODE bits `idcode` has; null when there is none.
const DeviceEntry* find_device(uint32_t idcode);

}  // namespace updater::engine
