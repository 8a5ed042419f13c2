#pragma once
// Builds DAT images in the format the FPGA programming engine reads: a
// header, a block table, numbered blocks, and the CRC-16/KERMIT of every byte
// but the last two at the end.
//
// Layout written: header bytes 0..T-1 (T = table offset, default 60; byte 24
// holds T, bytes 25..28 the image length, 31..34 the IDCODE, 39..54 the
// support bytes, T-1 the number of table entries), the table at T with nine
// bytes per entry (id, start offset, block length), the blocks in id order,
// then the CRC.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace updater::tools {

uint16_t crc16_kermit(std::span<const uint8_t> bytes);

class DatBuilder {
 public:
  static constexpr uint8_t kDefaultTableOffset = 60;

  DatBuilder& set_idcode(uint32_t idcode);
  // Header byte 39 + i; a non-zero byte sets support flag i.
  DatBuilder& set_support_byte(int i, uint8_t value);
  DatBuilder& set_support_flag(int i, bool on = true) { return set_support_byte(i, on ? 1 : 0); }
  DatBuilder& set_table_offset(uint8_t offset);
  // Adds or replaces a block.
  DatBuilder& set_block(uint8_t id, std::vector<uint8_t> data);
  DatBuilder& remove_block(uint8_t id);
  // Writes an extra table entry with start offset 0 (a block the engine
  // treats as absent).
  DatBuilder& add_absent_entry(uint8_t id);

  uint32_t idcode() const { return idcode_; }
  const std::vector<uint8_t>* block(uint8_t id) const;

  std::vector<uint8_t> build() const;

 private:
  uint32_t idcode_ = 0;
  uint8_t support_[16] = {};
  uint8_t table_offset_ = kDefaultTableOffset;
  std::map<uint8_t, std::vector<uint8_t>> blocks_;
  std::vector<uint8_t> absent_;
};

}  // namespace updater::tools
