/*
 * Identifies a part from its IDCODE through a table of masked values, and computes the select
 * vector for the part whose rows are addressed by group. Lookup returns the first match, so table
 * order decides if entries overlap. The row groups are listed from row 0 up and must add up to
 * that part's row count in the table.
 */
#include "sim/fpga_devices.h"

#include <vector>

namespace updater::sim {

namespace {

constexpr FpgaFamily A = FpgaFamily::A;
constexpr FpgaFamily B = FpgaFamily::B;

// Columns are mask, value, family, rows, column blocks and boundary-scan length. Bits clear in the
// mask are ignored: 0x123261CF still matches the first entry, whose rows take 6 * 26 = 156 bytes.
constexpr std::array<FpgaPart, 17> kParts = {{
    {0x03FFFFFF, 0x023261CF, A, 3444, 6, 1056},
    {0x03FFFFFF, 0x0253A1CF, A, 5644, 10, 1740},
    {0x03FFFFFF, 0x0274E1CF, A, 7844, 14, 2424},
    {0x07FFFFFF, 0x049011CF, A, 625, 2, 288},
    {0x06FFFFFF, 0x029121CF, A, 1244, 2, 372},
    {0x06FFFFFF, 0x02A121CF, A, 1244, 4, 564},
    {0x06FFFFFF, 0x02A141CF, A, 2300, 4, 708},
    {0x06FFFFFF, 0x02B141CF, A, 2300, 6, 900},
    {0x06FFFFFF, 0x02B261CF, A, 3444, 6, 1056},
    {0x06FFFFFF, 0x02C281CF, A, 4500, 8, 1392},
    {0x0FFFFFFF, 0x0E1011CF, A, 625, 2, 288},
    {0x0EFFFFFF, 0x0E1121CF, A, 1244, 2, 372},
    {0x0EFFFFFF, 0x0E2121CF, A, 1244, 4, 564},
    {0x0BFFFFFF, 0x031921CF, B, 1244, 3, 468},
    {0x0FFFFFFF, 0x032141CF, B, 2300, 4, 708},
    {0x0FFFFFFF, 0x033261CF, B, 3444, 6, 1056},
    {0x0FFFFFFF, 0x0353A1CF, B, 5644, 10, 1740},
}};

// Row groups of the row-select part, from row 0 up.
std::vector<uint16_t> row_groups() {
  // These 132 groups cover 1 + 48 + 62 * 44 + 1 + 1 + 64 * 44 + 48 + 1 = 5644 rows. Their indexes
  // take vector bits 0 to 131, so adding a group would run into the position bits from 132.
  std::vector<uint16_t> g;
  g.push_back(1);
  g.push_back(48);
  g.insert(g.end(), 62, 44);
  g.push_back(1);
  g.push_back(1);
  g.insert(g.end(), 64, 44);
  g.push_back(48);
  g.push_back(1);
  return g;
}

void set_bit(std::array<uint8_t, 24>& v, uint32_t bit) { v[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8)); }

}  // namespace

const std::array<FpgaPart, 17>& fpga_parts() { return kParts; }

std::optional<FpgaPart> find_fpga_part(uint32_t idcode) {
  for (const FpgaPart& p : kParts)
    if (p.matches(idcode)) return p;
  return std::nullopt;
}

bool is_key_check_part(uint32_t idcode) {
  const uint32_t low26 = idcode & 0x03FFFFFF;
  const uint32_t low28 = idcode & 0x0FFFFFFF;
  const uint32_t revision = idcode >> 28;
  // The top four bits are the revision, which matters for one part only: 0x233261CF qualifies,
  // 0x133261CF does not.
  return low26 == 0x023261CF || low26 == 0x0253A1CF || low26 == 0x0274E1CF ||
         (low28 == 0x033261CF && revision >= 2) || low28 == 0x0353A1CF;
}

bool is_row_select_part(uint32_t idcode) { return (idcode & 0x03FFFFFF) == 0x0253A1CF; }

std::array<uint8_t, 24> row_select_vector(uint32_t row) {
  static const std::vector<uint16_t> groups = row_groups();
  std::array<uint8_t, 24> v{};
  uint32_t before = 0;
  for (uint32_t g = 0; g < groups.size(); ++g) {
    const uint32_t size = groups[g];
    if (row < before + size) {
      const uint32_t p = row - before;
      // Positions 0 to 37 count up from bit 132; later ones are placed by their distance k from
      // the group's end, the last six with two extra bits. Row 100 is position 7 of group 3 and
      // sets bits 3 and 139. Row 90 is position 41 of group 2, so k is 2 and bits 2, 173, 179 and
      // 189 are set.
      if (p >= 38) {
        const uint32_t k = size - 1 - p;
        set_bit(v, 191 - k);
        if (k <= 5) {
          set_bit(v, 181 - k);
          set_bit(v, 175 - k);
        }
      } else {
        set_bit(v, 132 + p);
      }
      set_bit(v, g);
      return v;
    }
    before += size;
  }
  return v;
}

}  // namespace updater::sim
