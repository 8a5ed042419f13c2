/*
 * Seals payloads into fixed-size units and opens them again, with one 64-bit mixer behind both the
 * keystream and the tag. Sealing pads the payload, computes the tag over the plain body, then
 * encrypts the body; opening decrypts first and checks the tag afterwards. Both sides must use the
 * same key, domain, counter and unit size. Nothing is remembered between calls, so the caller has
 * to keep the counter in step. Helpers convert keys to and from hex text.
 */
#include "sim/cipher.h"

#include <algorithm>
#include <cstdio>

namespace updater::sim::cipher {

namespace {

// Little-endian whatever the host: bytes 01 02 followed by zeros give 0x0201.
uint64_t load64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// A keyed function of two words.
uint64_t keyed(const Key& key, uint64_t a, uint64_t b) {
  // The key halves are mixed in alternately with a and b, so swapping a and b gives a different
  // result.
  uint64_t h = mix64(load64(key.data()) ^ 0x6A09E667F3BCC908ull);
  h = mix64(h ^ a);
  h = mix64(h ^ load64(key.data() + 8));
  return mix64(h ^ b);
}

uint64_t stream_word(const Key& key, Domain domain, uint32_t counter, uint64_t index) {
  // The domain sits above the 32-bit counter, so the two cannot overlap: Array with counter 5
  // gives 0x100000005.
  return keyed(key, (uint64_t{static_cast<uint8_t>(domain)} << 32) | counter, index);
}

uint64_t tag_of(const Key& key, Domain domain, uint32_t counter, std::span<const uint8_t> payload) {
  // The 0x80 bit keeps the tag's inputs apart from the keystream's: Array with counter 5 gives
  // 0x8100000005 here. The length is mixed in too, as a short last word is filled with zeros.
  uint64_t h = keyed(key, (uint64_t{0x80u | static_cast<uint8_t>(domain)} << 32) | counter, payload.size());
  for (std::size_t i = 0; i < payload.size(); i += 8) {
    uint64_t word = 0;
    for (std::size_t j = 0; j < 8 && i + j < payload.size(); ++j) word |= uint64_t{payload[i + j]} << (8 * j);
    h = mix64(h ^ word) + i;
  }
  return mix64(h);
}

// XOR undoes itself, so this one function both encrypts and decrypts. Byte 10 takes bits 16 to 23
// of keystream word 1.
void apply_stream(const Key& key, Domain domain, uint32_t counter, std::span<uint8_t> bytes) {
  uint64_t word = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 8 == 0) word = stream_word(key, domain, counter, i / 8);
    bytes[i] ^= static_cast<uint8_t>(word >> (8 * (i % 8)));
  }
}

}  // namespace

// Relies on unsigned wraparound. Changing a constant or shift changes every keystream and tag, so
// units sealed earlier no longer open.
uint64_t mix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::vector<uint8_t> seal(const Key& key, Domain domain, uint32_t counter, std::span<const uint8_t> payload,
                          std::size_t unit_bytes) {
  std::vector<uint8_t> unit(unit_bytes, 0);
  // Without this exit the unsigned subtraction below would wrap to a huge body size.
  if (unit_bytes < kTagBytes) return unit;
  const std::size_t body = unit_bytes - kTagBytes;
  const std::size_t n = std::min(payload.size(), body);
  std::copy_n(payload.begin(), n, unit.begin());
  // The tag covers the whole body, padding included.
  const uint64_t tag = tag_of(key, domain, counter, std::span<const uint8_t>(unit.data(), body));
  apply_stream(key, domain, counter, std::span<uint8_t>(unit.data(), body));
  // Only the low 48 bits of the tag are stored, lowest byte first and not encrypted.
  for (std::size_t i = 0; i < kTagBytes; ++i) unit[body + i] = static_cast<uint8_t>(tag >> (8 * i));
  return unit;
}

std::optional<std::vector<uint8_t>> open(const Key& key, Domain domain, uint32_t counter,
                                         std::span<const uint8_t> unit, std::size_t payload_bytes) {
  // The first test must come first, as it keeps the subtraction in the second from wrapping.
  if (unit.size() < kTagBytes || payload_bytes > unit.size() - kTagBytes) return std::nullopt;
  const std::size_t body = unit.size() - kTagBytes;
  std::vector<uint8_t> plain(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(body));
  apply_stream(key, domain, counter, plain);
  const uint64_t tag = tag_of(key, domain, counter, plain);
  for (std::size_t i = 0; i < kTagBytes; ++i)
    if (unit[body + i] != static_cast<uint8_t>(tag >> (8 * i))) return std::nullopt;
  // A 32-byte unit has a 26-byte body, so with a 17-byte payload bytes 17 to 25 must be zero. This
  // catches a caller that expects a shorter payload than was sealed.
  if (std::any_of(plain.begin() + static_cast<std::ptrdiff_t>(payload_bytes), plain.end(),
                  [](uint8_t b) { return b != 0; }))
    return std::nullopt;
  plain.resize(payload_bytes);
  return plain;
}

std::array<uint8_t, 16> key_check_block(const Key& key) {
  static constexpr uint8_t kText[] = {'K', 'E', 'Y', '-', 'C', 'H', 'E', 'C', 'K', '!'};
  // The ten text bytes and the six tag bytes fill the block exactly, with no padding.
  const std::vector<uint8_t> unit = seal(key, Domain::KeyCheck, 0, kText, 16);
  std::array<uint8_t, 16> out{};
  std::copy(unit.begin(), unit.end(), out.begin());
  return out;
}

const Key& factory_key() {
  static const Key key = {0x5F, 0x1A, 0xC7, 0x3E, 0x90, 0x2B, 0x64, 0xD8,
                          0x0E, 0xB3, 0x71, 0x4C, 0xA9, 0x26, 0xF5, 0x8D};
  return key;
}

std::optional<Key> parse_key(const std::string& hex) {
  std::string digits = hex;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  // Checked after the prefix is cut, so 34 characters are accepted only with 0x in front.
  if (digits.size() != 32) return std::nullopt;
  Key key{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = digits[i];
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    // The first digit of a pair moves up when the second arrives: 5 then F gives 0x05, then 0x5F.
    key[i / 2] = static_cast<uint8_t>(key[i / 2] << 4 | v);
  }
  return key;
}

std::string key_hex(const Key& key) {
  std::string out;
  char text[3];
  for (uint8_t b : key) {
    // Two digits for each byte, leading zero included, so that parse_key can read the text back.
    std::snprintf(text, sizeof text, "%02X", b);
    out += text;
  }
  return out;
}

bool is_zero(const Key& key) {
  return std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace updater::sim::cipher
