#pragma once
// The FPGA parts the simulator can be, told apart by their JTAG IDCODE: array
// geometry, boundary-scan length and family, plus the row groups of the one
// part whose array rows are reached through a row-group select vector.

#include <array>
#include <cstdint>
#include <optional>

namespace updater::sim {

enum class FpgaFamily : uint8_t { A, B };

// The NVM: 4096 pages of 32 words, one address space for NVM blocks 0 to 3.
// An NVM address is 22 bits: page << 8 | byte offset in the page.
constexpr uint32_t kNvmPages = 4096;
constexpr uint32_t kNvmPageWords = 32;
// Calibrated parts keep their calibration data from this page on.
constexpr uint32_t kCalibrationPage = 2098;

struct FpgaPart {
  uint32_t mask = 0;
  uint32_t value = 0;
  FpgaFamily family = FpgaFamily::A;
  uint32_t row_count = 0;
  uint8_t block_count = 0;
  uint32_t bsr_length = 0;

  bool matches(uint32_t idcode) const { return (idcode & mask) == value; }
  // Width of the security register: user lock plus the 32-bit SILSIG.
  uint32_t security_bits() const { return family == FpgaFamily::B ? 56 : 44; }
  uint32_t lock_bits() const { return family == FpgaFamily::B ? 24 : 12; }
  // One column block of one row holds 208 bits, 26 bytes.
  uint32_t row_bytes() const { return block_count * 26u; }
};

// The parts in the order an IDCODE is matched against them.
const std::array<FpgaPart, 17>& fpga_parts();
// The first part whose mask and value match `idcode`.
std::optional<FpgaPart> find_fpga_part(uint32_t idcode);

// Parts that answer the engine's key test and have a factory row worth
// reading: the three big family A parts and the big family B parts.
bool is_key_check_part(uint32_t idcode);
// The part whose rows need the row-group select vector.
bool is_row_select_part(uint32_t idcode);

// The 192-bit row-group select vector that addresses `row` on the row-select
// part (bit b is bit b % 8 of byte b / 8). Rows outside the part give all
// zeros.
std::array<uint8_t, 24> row_select_vector(uint32_t row);

}  // namespace updater::sim
