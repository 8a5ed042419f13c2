#pragma once
// The ids of the DAT image's blocks the engine reads, the header's support
// flags, and where in the header the file names its part. NVM block n (0 to 3) has the five ids
// from 9 + 5n.

#include <cstdint>

namespace updater::engine {

inline constexpr uint8_t kBlockHeader = 0;       // the header
inline constexpr uint8_t kBlockDesignName = 1;   // design name, 9 bytes
inline constexpr uint8_t kBlockPreload = 2;      // boundary-scan preload data, bsr_length bits
inline constexpr uint8_t kBlockSilsig = 3;       // SILSIG, 4 bytes (0 = none)
inline constexpr uint8_t kBlockChecksum = 4;     // design checksum, 2 bytes
inline constexpr uint8_t kBlockArray = 5;        // FPGA array data
inline constexpr uint8_t kBlockRlock = 6;        // RLOCK data
inline constexpr uint8_t kBlockPageMask = 7;     // FlashROM page mask, 1 byte: bit k selects page k
inline constexpr uint8_t kBlockFromData = 8;     // FlashROM data
inline constexpr uint8_t kBlockNvm0WordCounts = 9;     // NVM block 0: each segment's word count, 4 bytes
inline constexpr uint8_t kBlockNvm0SegmentCount = 10;  // NVM block 0: number of segments, 2 bytes
inline constexpr uint8_t kBlockPassKey = 29;     // pass key, 128 bits
inline constexpr uint8_t kBlockAesKey = 30;      // AES key, 128 bits
inline constexpr uint8_t kBlockAesVerify = 31;   // AES verification block, 128 bits
inline constexpr uint8_t kBlockUserLock = 32;    // user lock, 2 (family A) or 3 bytes (family B)

// The blocks of NVM block n:
// each segment's word count, 4 bytes each;
constexpr uint8_t nvm_word_counts(uint8_t n) { return uint8_t(9 + 5 * n); }
// the number of segments, 2 bytes;
constexpr uint8_t nvm_segment_count(uint8_t n) { return uint8_t(10 + 5 * n); }
// each segment's 22-bit start address, packed back to back;
constexpr uint8_t nvm_addresses(uint8_t n) { return uint8_t(11 + 5 * n); }
// the data words;
constexpr uint8_t nvm_data(uint8_t n) { return uint8_t(12 + 5 * n); }
// the access data (plain: per segment; encrypted: per page).
constexpr uint8_t nvm_access(uint8_t n) { return uint8_t(13 + 5 * n); }

// Bits of the header's support flags (support_flags): the data the file
// carries, by bit number.
inline constexpr int kSupportArray = 0;
inline constexpr int kSupportFlashRom = 1;
inline constexpr int kSupportNvm0 = 3;  // NVM block n: bit 3 + n
inline constexpr int kSupportSecurity = 8;
inline constexpr int kSupportAesKey = 9;
inline constexpr int kSupportEncArray = 10;
inline constexpr int kSupportEncFlashRom = 11;
inline constexpr int kSupportEncNvm0 = 12;  // encrypted NVM block n: bit 12 + n

// Header offset of the 32-bit IDCODE of the part the file is for.
inline constexpr uint32_t kDatIdcodeOffset = 31;

}  // namespace updater::engine
