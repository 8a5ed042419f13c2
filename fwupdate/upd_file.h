#pragma once
// A UPD file held open for one firmware update: a raw image of the
// programmer's code memory, file offset = code address, no header.

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

namespace updater {

class UpdFile {
 public:
  static constexpr std::size_t kBlockSize = 8;
  // What fills a block the file does not fill: the value of erased flash, so
  // the bytes past the end of the image stay as the erase left them.
  static constexpr uint8_t kFill = 0xFF;
  using Block = std::array<uint8_t, kBlockSize>;

  // Opens a regular file for reading; false when it cannot be opened.
  // The stream closes with the object, on every way out of the update.
  bool open(const std::string& path);

  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }
  bool at_end() const { return position_ >= size_; }

  // Moves to `offset` (at most the size).
  bool seek(uint64_t offset);
  // Reads the next block; bytes beyond the end of the file are kFill.
  // False when the file gave fewer bytes than its size promised (it shrank
  // or could not be read); the block is then not to be trusted.
  bool read_block(Block& block);

 private:
  std::ifstream stream_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

}  // namespace updater
