/*
 * Collects an IDCODE, support bytes and numbered blocks, then serialises them into one image that
 * ends in a CRC. The setters merely store values and return the builder for chaining. build() is
 * const and lays the image out afresh, so a builder can be changed and built again. Blocks sit in
 * a map, which puts them in id order whatever order they were added.
 */
#include "tools/dat_builder.h"

namespace updater::tools {

namespace {
void put_le(std::vector<uint8_t>& v, std::size_t offset, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

uint16_t crc16_kermit(std::span<const uint8_t> bytes) {
  uint16_t crc = 0;
  for (uint8_t byte : bytes) {
    // Bits enter lowest first, with 0x8408 as the reflected form of polynomial 0x1021 and a zero
    // start, so empty input gives 0.
    for (int i = 0; i < 8; ++i) {
      const bool b = (byte ^ crc) & 1;
      crc >>= 1;
      if (b) crc ^= 0x8408;
      byte >>= 1;
    }
  }
  return crc;
}

DatBuilder& DatBuilder::set_idcode(uint32_t idcode) {
  idcode_ = idcode;
  return *this;
}

DatBuilder& DatBuilder::set_support_byte(int i, uint8_t value) {
  if (i >= 0 && i < 16) support_[i] = value;
  return *this;
}

DatBuilder& DatBuilder::set_table_offset(uint8_t offset) {
  table_offset_ = offset;
  return *this;
}

DatBuilder& DatBuilder::set_block(uint8_t id, std::vector<uint8_t> data) {
  blocks_[id] = std::move(data);
  return *this;
}

DatBuilder& DatBuilder::remove_block(uint8_t id) {
  blocks_.erase(id);
  return *this;
}

DatBuilder& DatBuilder::add_absent_entry(uint8_t id) {
  absent_.push_back(id);
  return *this;
}

const std::vector<uint8_t>* DatBuilder::block(uint8_t id) const {
  const auto it = blocks_.find(id);
  return it == blocks_.end() ? nullptr : &it->second;
}

std::vector<uint8_t> DatBuilder::build() const {
  const std::size_t header = std::max<std::size_t>(table_offset_, 56);
  const std::size_t entries = blocks_.size() + absent_.size();
  std::vector<uint8_t> image(header + 9 * entries, 0);
  image[24] = table_offset_;
  put_le(image, 31, idcode_, 4);
  for (int i = 0; i < 16; ++i) image[39 + i] = support_[i];
  if (table_offset_ >= 1) image[table_offset_ - 1] = static_cast<uint8_t>(entries);

  std::size_t entry = table_offset_;
  for (const auto& [id, data] : blocks_) {
    image[entry] = id;
    // The current image size is this block's start, so it must be stored before the block's bytes
    // are appended.
    put_le(image, entry + 1, static_cast<uint32_t>(image.size()), 4);
    put_le(image, entry + 5, static_cast<uint32_t>(data.size()), 4);
    image.insert(image.end(), data.begin(), data.end());
    entry += 9;
  }
  for (uint8_t id : absent_) {
    image[entry] = id;  // start offset 0: absent
    entry += 9;
  }
  image.resize(image.size() + 2);
  // The length counts the two CRC bytes and must be in place before the CRC is taken, since the
  // CRC covers it.
  put_le(image, 25, static_cast<uint32_t>(image.size()), 4);
  const uint16_t crc = crc16_kermit(std::span<const uint8_t>(image.data(), image.size() - 2));
  put_le(image, image.size() - 2, crc, 2);
  return image;
}

}  // namespace updater::tools
