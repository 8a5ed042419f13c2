#pragma once
// Sound DAT images for any part of the identification table, with the blocks
// the caller asks for and content drawn from a seed. A `Design` is both the
// content (what a programmed device must hold afterwards) and the recipe of
// its DAT image, so tests can compare the simulated device with it.
//
// Block layout written (ids as the engine reads them):
//   1 design name (9 bytes)           2 boundary-scan preload (bsr_length bits)
//   3 SILSIG (4 bytes)                4 design checksum (2 bytes)
//   5 array rows, row_count-1 first:  plain 26 bytes per column block;
//     encrypted one 32-byte sealed unit per column block (counter = unit
//     number since the start of the array)
//   6 RLOCK: like one more row; encrypted units continue the array's count
//   7 FlashROM page mask              8 FlashROM pages: plain 16 bytes each,
//     highest page first; encrypted 32-byte units, lowest page first
//   9+5n word counts, 10+5n segment count, 11+5n packed 22-bit start
//     addresses, 12+5n words (plain) or 16-byte units, 16 per page
//     (encrypted), 13+5n access values packed 3 bits per segment (plain) or
//     one 16-byte completion unit per page (encrypted)
//   29 pass key, 30 AES key, 31 AES verification block, 32 user lock
//   support bytes 39..54 to match.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/cipher.h"
#include "sim/fpga_devices.h"
#include "tools/dat_builder.h"

namespace updater::tools {

using sim::cipher::Key;
using sim::cipher::key_hex;
using sim::cipher::parse_key;

// Support flag numbers (header byte 39 + flag).
enum SupportFlag : int {
  kSupportArray = 0,
  kSupportFlashRom = 1,
  kSupportNvm0 = 3,  // 3 + n for NVM block n
  kSupportVerifyOnly = 7,
  kSupportSecurity = 8,
  kSupportAesKey = 9,
  kSupportEncArray = 10,
  kSupportEncFlashRom = 11,
  kSupportEncNvm0 = 12,  // 12 + n
};

// Block ids.
enum DatBlock : uint8_t {
  kBlockDesignName = 1,
  kBlockPreload = 2,
  kBlockSilsig = 3,
  kBlockChecksum = 4,
  kBlockArray = 5,
  kBlockRlock = 6,
  kBlockPageMask = 7,
  kBlockFlashRom = 8,
  kBlockNvmWordCounts = 9,  // + 5n for NVM block n, likewise the next four
  kBlockNvmSegmentCount = 10,
  kBlockNvmAddresses = 11,
  kBlockNvmData = 12,
  kBlockNvmAccess = 13,
  kBlockPassKey = 29,
  kBlockAesKey = 30,
  kBlockAesVerify = 31,
  kBlockUserLock = 32,
};

struct NvmSegment {
  uint32_t address = 0;  // 22 bits: page << 8 | byte offset
  uint32_t words = 0;
  uint32_t page() const { return address >> 8; }
};

struct NvmBlockOptions {
  bool present = false;
  bool encrypted = false;
  uint8_t access = 0;  // 3-bit access value of every segment
  std::vector<NvmSegment> segments;
};

struct DesignOptions {
  uint32_t idcode = 0x023261CF;
  uint64_t seed = 1;
  bool array = true;
  bool encrypted_array = false;
  // A plain design for a dual key part: the engine sends it through the
  // encrypted path under the part's factory key, so the array and RLOCK are
  // sealed with that key while the file stays marked plain.
  bool dual_key_plain = false;
  bool preload = true;
  std::optional<uint8_t> flashrom_mask;  // FlashROM data when set
  bool encrypted_flashrom = false;
  std::array<NvmBlockOptions, 4> nvm;
  bool security = false;         // pass key and user lock (support flag 8)
  bool program_aes_key = false;  // AES key block (support flag 9)
  bool verify_only_flag = false;  // support flag 7
  std::optional<Key> pass_key;
  std::optional<Key> aes_key;
  // Raw user lock as the security register holds it (12 bits family A, 24
  // family B). By default the bits that enable the encrypted programming the
  // design uses.
  std::optional<uint32_t> user_lock;
  std::optional<uint32_t> silsig;
  std::optional<std::string> design_name;  // up to 9 bytes
  std::optional<uint16_t> checksum;
};

struct NvmContent {
  bool present = false;
  bool encrypted = false;
  uint8_t access = 0;
  std::vector<NvmSegment> segments;
  std::vector<std::vector<uint32_t>> words;  // per segment
};

struct Design {
  DesignOptions options;
  sim::FpgaPart part;
  std::array<uint8_t, 9> name{};
  uint16_t checksum = 0;
  uint32_t silsig = 0;
  std::vector<uint8_t> preload;            // bsr_length bits
  std::vector<std::vector<uint8_t>> rows;  // rows[r]: row r, part.row_bytes() bytes
  std::vector<uint8_t> rlock;              // part.row_bytes() bytes
  uint8_t page_mask = 0;
  std::array<std::array<uint8_t, 16>, 8> flashrom{};  // pages; only masked ones are sent
  std::array<NvmContent, 4> nvm;
  Key pass_key{};
  Key aes_key{};
  uint32_t user_lock = 0;

  bool any_encryption() const;
  // The key the array and RLOCK units are sealed with.
  const Key& array_key() const;
};

// Draws the content; a failure says why for an IDCODE no part matches,
// segments that do not fit the NVM, a lock or a name too large.
Result<Design> make_design(const DesignOptions& options);

// The DatBuilder holding every block and support byte of the design; tests
// change it further (drop a block, flip a byte) before building.
DatBuilder dat_builder_for(const Design& design);
std::vector<uint8_t> build_dat(const Design& design);

// Raw user lock that enables encrypted programming of the given kinds.
uint32_t lock_enabling_encryption(sim::FpgaFamily family, bool array, bool flashrom, bool nvm0, bool nvm1);

}  // namespace updater::tools
