#pragma once
// The simulated FPGA's non-volatile memories: array rows, RLOCK, UROW,
// FlashROM pages, NVM, the security register, the pass key and the AES key.
//
// Flash memories (array, RLOCK, UROW, FlashROM) are erased to all ones and
// programming can only clear bits. NVM pages are written whole. The security
// register, pass key and AES key are written whole and erased to zeros (no
// pass key, no AES key, no protection).
//
// With a board folder they are kept in fpga-array.bin (rows 0 up, then the
// RLOCK), fpga-urow.bin, fpga-flashrom.bin (pages 0 up), fpga-nvm.bin (words
// little-endian, page 0 up, then one access byte per page) and fpga-security.bin (the security register as
// 8 bytes little-endian, the pass key, the AES key). A missing file is a
// fresh memory; a file of the wrong size is refused.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/cipher.h"
#include "sim/fpga_devices.h"

namespace updater::sim {

class BoardFileSet;

class FpgaMemory {
 public:
  static constexpr uint8_t kErased = 0xFF;
  static constexpr uint32_t kErasedWord = 0xFFFFFFFF;

  // Fresh memories for `part`: flash erased, no keys, no protection.
  void reset(const FpgaPart& part);
  const FpgaPart& part() const { return part_; }

  // ---- array ----
  std::span<const uint8_t> row(uint32_t r) const;
  std::span<uint8_t> row(uint32_t r);
  std::span<const uint8_t> rlock() const { return rlock_; }
  std::span<uint8_t> rlock() { return rlock_; }
  void erase_array();
  bool array_blank() const { return array_blank_; }
  void mark_array_programmed() { array_blank_ = false; }

  // ---- UROW and FlashROM ----
  std::array<uint8_t, 16>& urow() { return urow_; }
  const std::array<uint8_t, 16>& urow() const { return urow_; }
  std::array<uint8_t, 16>& flashrom_page(uint32_t p) { return flashrom_[p & 7]; }
  const std::array<uint8_t, 16>& flashrom_page(uint32_t p) const { return flashrom_[p & 7]; }

  // ---- NVM (page < kNvmPages, index < kNvmPageWords) ----
  uint32_t nvm_word(uint32_t page, uint32_t index) const;
  std::span<uint32_t> nvm_page(uint32_t page);
  std::span<const uint32_t> nvm_page(uint32_t page) const;
  uint8_t nvm_access(uint32_t page) const { return nvm_access_[page]; }
  void set_nvm_access(uint32_t page, uint8_t access) { nvm_access_[page] = access; }

  // ---- security ----
  // The raw register: the user lock in the low lock_bits(), the SILSIG above.
  uint64_t security_register() const { return security_; }
  void set_security_register(uint64_t value);
  uint32_t user_lock() const;
  uint32_t silsig() const;
  void set_user_lock(uint32_t lock);
  void set_silsig(uint32_t silsig);
  const cipher::Key& pass_key() const { return pass_key_; }
  void set_pass_key(const cipher::Key& key) { pass_key_ = key; }
  const cipher::Key& aes_key() const { return aes_key_; }
  void set_aes_key(const cipher::Key& key) { aes_key_ = key; }

  // ---- board folder ----
  Status load(const std::filesystem::path& dir);
  void save(const std::filesystem::path& dir, BoardFileSet& files) const;

 private:
  FpgaPart part_;
  std::vector<uint8_t> rows_;  // row r at r * row_bytes
  std::vector<uint8_t> rlock_;
  bool array_blank_ = true;
  std::array<uint8_t, 16> urow_{};
  std::array<std::array<uint8_t, 16>, 8> flashrom_{};
  std::vector<uint32_t> nvm_;
  std::vector<uint8_t> nvm_access_;
  uint64_t security_ = 0;
  cipher::Key pass_key_{};
  cipher::Key aes_key_{};
};

}  // namespace updater::sim
