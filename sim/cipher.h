#pragma once
// The simulated FPGA's data protection: a simple keyed scheme of our own, not
// real cryptography. Encrypted data travels in sealed units: the payload is
// XORed with a keystream drawn from the 128-bit key, the kind of data (the
// domain) and the unit's position in the stream (the counter, which the
// device restarts at every AES initialisation), and a 48-bit tag over the
// same inputs and the payload follows it. A wrong key, a unit out of place or
// a changed bit makes the tag fail.
//
// The DAT builder seals with these functions and the simulated FPGA opens
// with them, so the two always agree.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace updater::sim::cipher {

using Key = std::array<uint8_t, 16>;

enum class Domain : uint8_t {
  Array = 1,      // array rows and RLOCK: one column block per unit
  FlashRom = 2,   // one FlashROM page per unit
  NvmData = 3,    // two NVM words per unit
  NvmCommit = 4,  // completion of one NVM page
  KeyCheck = 5,   // the AES verification block
};

constexpr std::size_t kTagBytes = 6;

// Unit sizes as they are shifted in, and the payload each one carries.
constexpr std::size_t kArrayUnitBytes = 32;  // two 128-bit scans
constexpr std::size_t kArrayPayloadBytes = 26;
constexpr std::size_t kFlashRomUnitBytes = 32;  // two 128-bit scans
constexpr std::size_t kFlashRomPayloadBytes = 17;  // 16 data bytes, page number
constexpr std::size_t kNvmUnitBytes = 16;       // one 128-bit scan
constexpr std::size_t kNvmDataPayloadBytes = 8;  // two words, little-endian
constexpr std::size_t kNvmCommitPayloadBytes = 4;  // 22-bit page address, access value

// Seals `payload` (at most unit_bytes - kTagBytes) into a unit of
// `unit_bytes`: the encrypted payload, zero padding, then the tag.
std::vector<uint8_t> seal(const Key& key, Domain domain, uint32_t counter, std::span<const uint8_t> payload,
                          std::size_t unit_bytes);
// Opens a unit sealed with `payload_bytes` of payload; nothing when the tag or
// the padding does not match.
std::optional<std::vector<uint8_t>> open(const Key& key, Domain domain, uint32_t counter,
                                         std::span<const uint8_t> unit, std::size_t payload_bytes);

// The 128-bit block that proves knowledge of `key` (DAT AES verification
// block; the device accepts it when sealed under its own key).
std::array<uint8_t, 16> key_check_block(const Key& key);

// The second key of a dual key part, fixed at the factory. The design tool
// seals the array data of a plain design for such a part with it.
const Key& factory_key();

// Keys as text: 32 hex digits, first byte first (an optional 0x prefix).
std::optional<Key> parse_key(const std::string& hex);
std::string key_hex(const Key& key);
bool is_zero(const Key& key);

// 64-bit mixing step shared with the builder's deterministic content.
uint64_t mix64(uint64_t x);

}  // namespace updater::sim::cipher
