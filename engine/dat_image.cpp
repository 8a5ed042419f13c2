// Access to the loaded DAT image: block lookup through the block table with a
// one-entry cache, pointers to bit positions, little-endian numbers, and the
// checks that run before any JTAG traffic (bounds, CRC, version, support
// flags).
//
// The image is untrusted: its length field, table offset, entry count and
// block starts may point anywhere. Every read goes through locate(), which
// stops at the smaller of the length field and the bytes actually loaded, so
// no path reads past the buffer whatever the image says. check_dat_bounds
// refuses such an image up front with a message saying what is wrong.

#include <algorithm>
#include <array>
#include <string>

#include "engine/engine.h"

namespace updater::engine {

namespace {

constexpr uint32_t kHeaderSize = 56;
constexpr uint32_t kTableOffsetField = 24;
constexpr uint32_t kLengthField = 25;
constexpr uint32_t kSupportBytes = 39;
constexpr uint32_t kEntrySize = 9;
constexpr uint8_t kNewerFormatMarker = 0x45;

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// CRC-16/KERMIT: polynomial 0x1021 taken least significant bit first
// (0x8408), initial value 0, no final XOR.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
    table[i] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint16_t Engine::crc16(const uint8_t* bytes, uint32_t count) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
  return crc;
}

// ---- image lifetime -----------------------------------------------------------------------

void Engine::attach_image(const uint8_t* image, uint32_t size) {
  s.dat_image = image;
  s.dat_size = size;
  // A new image makes the cached block and the remembered length stale: a
  // lookup must not reuse an offset from the previous job's file.
  s.cache_id = 0;
  s.cache_start = 0;
  s.dat_length = kHeaderSize;
  s.dat_avail = 0;
}

void Engine::release_image() {
  attach_image(nullptr, 0);
  std::vector<uint8_t>().swap(image_);
}

void Engine::refuse_damaged_image(const std::string& what) {
  engine_print(("\r\nError: data file is damaged: " + what + ".\r\n").c_str());
  if (s.error_code == 0) s.error_code = kErrorDatImage;
}

// ---- access -------------------------------------------------------------------------------

uint32_t Engine::image_end() const { return std::min(s.dat_length, s.dat_size); }

const uint8_t* Engine::locate(uint32_t start, uint64_t byte_offset) {
  const uint64_t position = uint64_t{start} + byte_offset;
  const uint32_t end = image_end();
  if (s.dat_image == nullptr || position >= end) {
    s.dat_avail = 0;
    return nullptr;
  }
  s.dat_avail = static_cast<uint32_t>(end - position);
  return s.dat_image + position;
}

uint32_t Engine::read_number(uint32_t start, uint32_t offset, uint8_t count) {
  count = std::min<uint8_t>(count, 4);
  if (count == 0) return 0;
  const uint8_t* p = locate(start, offset);
  if (p == nullptr) return 0;
  const uint32_t taken = std::min<uint32_t>(count, s.dat_avail);
  uint32_t value = 0;
  for (uint32_t i = 0; i < taken; ++i) value |= uint32_t{p[i]} << (8 * i);
  // A number cut short by the end of the image leaves nothing available
  // after it, as a further read at the end would find.
  s.dat_avail = taken == count ? taken : 0;
  return value;
}

void Engine::find_block(uint8_t id) {
  if (id == s.cache_id) return;
  s.cache_id = 0;
  s.cache_start = 0;
  if (id == 0) return;
  const uint32_t table = header_read(kTableOffsetField, 1);
  s.dat_length = header_read(kLengthField, 4);
  // A table offset of 0 puts the count before the image: locate() finds
  // nothing there and the table is empty.
  const uint32_t count = table == 0 ? 0 : header_read(table - 1, 1);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t entry = table + kEntrySize * k;
    if (header_read(entry, 1) == id) {
      s.cache_id = id;
      s.cache_start = header_read(entry + 1, 4);
      return;
    }
  }
}

const uint8_t* Engine::dat_ptr(uint8_t block, uint32_t bit) {
  find_block(block);
  if (block != 0 && s.cache_start == 0) {  // absent
    s.dat_avail = 0;
    return nullptr;
  }
  return locate(s.cache_start, bit / 8);
}

uint32_t Engine::dat_read(uint8_t block, uint32_t offset, uint8_t count) {
  if (count == 0) return 0;
  find_block(block);
  if (block != 0 && s.cache_start == 0) {
    s.dat_avail = 0;
    return 0;
  }
  return read_number(s.cache_start, offset, count);
}

// Reads from the start of the image whatever block is cached; only
// find_block uses it, while the cache holds id 0.
uint32_t Engine::header_read(uint32_t offset, uint8_t count) { return read_number(0, offset, count); }

// ---- checks -------------------------------------------------------------------------------

bool Engine::check_dat_bounds() {
  const uint32_t size = s.dat_image ? s.dat_size : 0;
  const auto n = [](uint64_t v) { return std::to_string(v); };
  if (size < kHeaderSize) {
    refuse_damaged_image("the file holds " + n(size) + " bytes, less than the " + n(kHeaderSize) + "-byte header");
    return false;
  }
  const uint8_t* image = s.dat_image;
  const uint32_t length = le32(image + kLengthField);
  // A length of 0 is the CRC check's "not loaded" case, reported there.
  if (length == 0) return true;
  if (length > size) {
    refuse_damaged_image("its length field (" + n(length) + ") exceeds the file (" + n(size) + " bytes)");
    return false;
  }
  if (length < kHeaderSize) {
    refuse_damaged_image("its length field (" + n(length) + ") is shorter than the " + n(kHeaderSize) +
                         "-byte header");
    return false;
  }
  const uint32_t table = image[kTableOffsetField];
  // A file of the newer format lays its header out differently; the version
  // check refuses it with its own message.
  if (table == kNewerFormatMarker) return true;
  if (table == 0) {
    refuse_damaged_image("its block table offset is 0");
    return false;
  }
  if (table > length) {  // the entry count at table - 1 lies outside the image
    refuse_damaged_image("its block table (offset " + n(table) + ") lies beyond the image end (" + n(length) +
                         " bytes)");
    return false;
  }
  const uint32_t count = image[table - 1];
  const uint64_t table_end = uint64_t{table} + uint64_t{kEntrySize} * count;
  if (table_end > length) {
    refuse_damaged_image("its block table (offset " + n(table) + ", " + n(count) + " entries) runs past the image end (" +
                         n(length) + " bytes)");
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const uint8_t* entry = image + table + kEntrySize * k;
    const uint32_t start = le32(entry + 1);
    if (start >= length) {
      refuse_damaged_image("block " + n(entry[0]) + " starts at " + n(start) + ", beyond the image end (" + n(length) +
                           " bytes)");
      return false;
    }
  }
  return true;
}

void Engine::check_dat_crc() {
  s.dat_length = dat_read(0, kLengthField, 4);
  if (s.dat_length == 0) {
    s.error_code = kErrorDatImage;
    engine_print("\r\nData file is not loaded... \r\n");
    return;
  }
  // check_dat_bounds refuses these first; the CRC must not run past the
  // buffer even when it is called alone.
  if (s.dat_length < 2 || s.dat_length > s.dat_size) {
    refuse_damaged_image("its length field (" + std::to_string(s.dat_length) + ") does not fit the file (" +
                         std::to_string(s.dat_size) + " bytes)");
    return;
  }
  const uint16_t crc = crc16(s.dat_image, s.dat_length - 2);
  const uint32_t stored = dat_read(0, s.dat_length - 2, 2);
  if (crc == stored) return;
  engine_print("\r\nCRC verification failed.  Expected CRC = ");
  engine_print_value(crc, PrintFormat::Hex);
  engine_print(" Actual CRC = ");
  engine_print_value(stored, PrintFormat::Hex);
  engine_print("\r\n");
  s.error_code = kErrorDatImage;
}

void Engine::check_dat_version() {
  if (dat_read(0, kTableOffsetField, 1) != kNewerFormatMarker) return;
  engine_print(
      "\nError: data file loaded is generated by a newer design tool version.  Only data files of the older format "
      "are supported; generate the file in that format and try again.");
  s.error_code = kErrorDatVersion;
}

void Engine::read_support_flags() {
  s.support_flags = 0;
  for (uint32_t i = 0; i < 16; ++i)
    if (dat_read(0, kSupportBytes + i, 1) != 0) s.support_flags |= 1u << i;
}

}  // namespace updater::engine
