/*
 * Holds the simulated device's memories as plain byte and word buffers and converts them to and
 * from the board files. reset() comes first: it records the part and sizes the buffers, and row
 * lookup, register masking and the file sizes load() asks for all follow from that. Between load()
 * and save() the device works directly on the buffers, through spans for rows and NVM pages.
 * load() and save() must agree on file names, field order and byte order.
 */
#include "sim/fpga_memory.h"

#include <algorithm>

#include "sim/board_file.h"

namespace updater::sim {

namespace {

constexpr const char* kArrayFile = "fpga-array.bin";
constexpr const char* kUrowFile = "fpga-urow.bin";
constexpr const char* kFlashRomFile = "fpga-flashrom.bin";
constexpr const char* kNvmFile = "fpga-nvm.bin";
constexpr const char* kSecurityFile = "fpga-security.bin";
// Security register, pass key and AES key, 40 bytes in all; load() finds the keys at offsets 8 and
// 24.
constexpr std::size_t kSecurityFileBytes = 8 + 16 + 16;

uint64_t load_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

void store_le(std::vector<uint8_t>& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

void FpgaMemory::reset(const FpgaPart& part) {
  part_ = part;
  // Widened to size_t before multiplying, so the product is not formed in 32 bits. A part with no
  // rows gets an empty buffer.
  rows_.assign(std::size_t{part.row_count} * part.row_bytes(), kErased);
  rlock_.assign(part.row_bytes(), kErased);
  array_blank_ = true;
  urow_.fill(kErased);
  for (auto& page : flashrom_) page.fill(kErased);
  nvm_.assign(std::size_t{kNvmPages} * kNvmPageWords, kErasedWord);
  nvm_access_.assign(kNvmPages, 0);
  security_ = 0;
  pass_key_.fill(0);
  aes_key_.fill(0);
}

std::span<const uint8_t> FpgaMemory::row(uint32_t r) const {
  if (r >= part_.row_count) return {};
  return std::span<const uint8_t>(rows_).subspan(std::size_t{r} * part_.row_bytes(), part_.row_bytes());
}

// The span aliases rows_, so writes take effect at once but leave array_blank_ alone; whoever
// programs a row must also call mark_array_programmed(). A row past the end gives an empty span.
std::span<uint8_t> FpgaMemory::row(uint32_t r) {
  if (r >= part_.row_count) return {};
  return std::span<uint8_t>(rows_).subspan(std::size_t{r} * part_.row_bytes(), part_.row_bytes());
}

void FpgaMemory::erase_array() {
  std::fill(rows_.begin(), rows_.end(), kErased);
  std::fill(rlock_.begin(), rlock_.end(), kErased);
  array_blank_ = true;
}

uint32_t FpgaMemory::nvm_word(uint32_t page, uint32_t index) const {
  if (page >= kNvmPages || index >= kNvmPageWords) return kErasedWord;
  // Pages lie back to back: page 2, index 3 is element 2 * 32 + 3 = 67.
  return nvm_[std::size_t{page} * kNvmPageWords + index];
}

std::span<uint32_t> FpgaMemory::nvm_page(uint32_t page) {
  if (page >= kNvmPages) return {};
  return std::span<uint32_t>(nvm_).subspan(std::size_t{page} * kNvmPageWords, kNvmPageWords);
}

std::span<const uint32_t> FpgaMemory::nvm_page(uint32_t page) const {
  if (page >= kNvmPages) return {};
  return std::span<const uint32_t>(nvm_).subspan(std::size_t{page} * kNvmPageWords, kNvmPageWords);
}

void FpgaMemory::set_security_register(uint64_t value) {
  const uint32_t bits = part_.security_bits();
  // Bits above the part's width are dropped, 44 or 56 bits being kept. The test for 64 avoids a
  // shift by the full width, which is undefined.
  security_ = bits >= 64 ? value : value & ((uint64_t{1} << bits) - 1);
}

uint32_t FpgaMemory::user_lock() const {
  return static_cast<uint32_t>(security_ & ((uint64_t{1} << part_.lock_bits()) - 1));
}

uint32_t FpgaMemory::silsig() const { return static_cast<uint32_t>(security_ >> part_.lock_bits()); }

void FpgaMemory::set_user_lock(uint32_t lock) {
  const uint64_t mask = (uint64_t{1} << part_.lock_bits()) - 1;
  // Replaces only the low field. With 12 lock bits the mask is 0xFFF, so register 0x5123 and lock
  // 0x1456 give 0x5456: the SILSIG stays 5 and the excess lock bit is cut off.
  set_security_register((security_ & ~mask) | (lock & mask));
}

void FpgaMemory::set_silsig(uint32_t silsig) {
  const uint64_t mask = (uint64_t{1} << part_.lock_bits()) - 1;
  // The SILSIG is widened first, since shifting it as 32 bits would lose its top bits.
  set_security_register((security_ & mask) | (uint64_t{silsig} << part_.lock_bits()));
}

Status FpgaMemory::load(const std::filesystem::path& dir) {
  std::vector<uint8_t> array, urow, flashrom, nvm, security;
  // Each file in turn; the first that cannot be read ends the load.
  Status status;
  const auto read = [&](const char* name, std::size_t size, std::vector<uint8_t>& into) {
    if (!status) return;
    Result<std::vector<uint8_t>> bytes = read_board_file(dir / name, size, FileSize::Exactly);
    if (bytes) into = std::move(*bytes);
    else status = bytes.status();
  };
  // A device of no known part has no array; it leaves the array file alone.
  if (part_.row_count > 0) read(kArrayFile, rows_.size() + rlock_.size(), array);
  read(kUrowFile, urow_.size(), urow);
  read(kFlashRomFile, 8 * 16, flashrom);
  // 4096 pages of 32 words at 4 bytes, plus 4096 access bytes: 528384 bytes.
  read(kNvmFile, nvm_.size() * 4 + nvm_access_.size(), nvm);
  read(kSecurityFile, kSecurityFileBytes, security);
  // Up to here only local buffers were filled, so a failed load leaves the memories as they were.
  // Below, an empty buffer skips its memory, which then keeps what reset() or earlier use left
  // there.
  if (!status) return status;

  if (!array.empty()) {
    std::copy_n(array.begin(), rows_.size(), rows_.begin());
    std::copy(array.begin() + static_cast<std::ptrdiff_t>(rows_.size()), array.end(), rlock_.begin());
    // The flag is not in the file, so it is worked out from the rows. The RLOCK does not count: an
    // array with erased rows is blank even if RLOCK bits are cleared.
    array_blank_ = std::all_of(rows_.begin(), rows_.end(), [](uint8_t b) { return b == kErased; });
  }
  if (!urow.empty()) std::copy(urow.begin(), urow.end(), urow_.begin());
  if (!flashrom.empty())
    for (std::size_t p = 0; p < 8; ++p) std::copy_n(flashrom.begin() + static_cast<std::ptrdiff_t>(16 * p), 16, flashrom_[p].begin());
  if (!nvm.empty()) {
    for (std::size_t i = 0; i < nvm_.size(); ++i) nvm_[i] = static_cast<uint32_t>(load_le(&nvm[4 * i], 4));
    std::copy(nvm.begin() + static_cast<std::ptrdiff_t>(nvm_.size() * 4), nvm.end(), nvm_access_.begin());
  }
  if (!security.empty()) {
    // Goes through the setter so that file bits beyond the part's register width are masked off.
    set_security_register(load_le(security.data(), 8));
    std::copy_n(security.begin() + 8, 16, pass_key_.begin());
    std::copy_n(security.begin() + 24, 16, aes_key_.begin());
  }
  return {};
}

void FpgaMemory::save(const std::filesystem::path& dir, BoardFileSet& files) const {
  std::vector<uint8_t> array(rows_);
  array.insert(array.end(), rlock_.begin(), rlock_.end());
  std::vector<uint8_t> flashrom;
  for (const auto& page : flashrom_) flashrom.insert(flashrom.end(), page.begin(), page.end());
  std::vector<uint8_t> nvm;
  nvm.reserve(nvm_.size() * 4 + nvm_access_.size());
  for (uint32_t w : nvm_) store_le(nvm, w, 4);
  nvm.insert(nvm.end(), nvm_access_.begin(), nvm_access_.end());
  std::vector<uint8_t> security;
  store_le(security, security_, 8);
  security.insert(security.end(), pass_key_.begin(), pass_key_.end());
  security.insert(security.end(), aes_key_.begin(), aes_key_.end());

  if (part_.row_count != 0) files.add(dir / kArrayFile, array);
  files.add(dir / kUrowFile, urow_);
  files.add(dir / kFlashRomFile, flashrom);
  files.add(dir / kNvmFile, nvm);
  files.add(dir / kSecurityFile, security);
}

}  // namespace updater::sim
