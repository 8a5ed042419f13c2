#include "engine/device_table.h"

#include <array>

namespace updater::engine {

namespace {

constexpr uint8_t kA = kFamilyA;
constexpr uint8_t kB = kFamilyB;

// Tried in this order; the first entry that matches both the device's and the
// DAT file's IDCODE gives the geometry.
//   mask        value       family rows blocks bsr   key check (from rev.) row select
constexpr std::array<DeviceEntry, 17> kDeviceTable{{
    {0x03FFFFFF, 0x023261CF, kA, 3444, 6, 1056, true, 0, false},
    {0x03FFFFFF, 0x0253A1CF, kA, 5644, 10, 1740, true, 0, true},
    {0x03FFFFFF, 0x0274E1CF, kA, 7844, 14, 2424, true, 0, false},
    {0x07FFFFFF, 0x049011CF, kA, 625, 2, 288, false, 0, false},
    {0x06FFFFFF, 0x029121CF, kA, 1244, 2, 372, false, 0, false},
    {0x06FFFFFF, 0x02A121CF, kA, 1244, 4, 564, false, 0, false},
    {0x06FFFFFF, 0x02A141CF, kA, 2300, 4, 708, false, 0, false},
    {0x06FFFFFF, 0x02B141CF, kA, 2300, 6, 900, false, 0, false},
    {0x06FFFFFF, 0x02B261CF, kA, 3444, 6, 1056, false, 0, false},
    {0x06FFFFFF, 0x02C281CF, kA, 4500, 8, 1392, false, 0, false},
    {0x0FFFFFFF, 0x0E1011CF, kA, 625, 2, 288, false, 0, false},
    {0x0EFFFFFF, 0x0E1121CF, kA, 1244, 2, 372, false, 0, false},
    {0x0EFFFFFF, 0x0E2121CF, kA, 1244, 4, 564, false, 0, false},
    {0x0BFFFFFF, 0x031921CF, kB, 1244, 3, 468, false, 0, false},
    {0x0FFFFFFF, 0x032141CF, kB, 2300, 4, 708, false, 0, false},
    {0x0FFFFFFF, 0x033261CF, kB, 3444, 6, 1056, true, 2, false},
    {0x0FFFFFFF, 0x0353A1CF, kB, 5644, 10, 1740, true, 0, false},
}};

}  // namespace

std::span<const DeviceEntry> device_table() { return kDeviceTable; }

const DeviceEntry* find_device(uint32_t idcode) {
  for (const DeviceEntry& entry : kDeviceTable)
    if ((idcode & entry.mask) == entry.value) return &entry;
  return nullptr;
}

}  // namespace updater::engine
