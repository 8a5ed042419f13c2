#pragma once
// The programmer's bootloader (firmware update mode): version, code space
// queries, page erase, 8-byte writes and start code, over a code memory.
//
// The code memory spans addresses 0 to the code space end and is kept, with
// board=DIR, in DIR/programmer-code.bin (file offset = address; a missing
// file is erased memory). Erase and write reach only the code space, and
// never the bootloader's own first 4096 bytes: a command aimed elsewhere is
// answered but changes nothing, and counts as refused. Writing programs
// flash: it can only clear bits, so a page must be erased to take new data.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"
#include "sim/options.h"

namespace updater::sim {

class BoardFileSet;

class Board;

class Bootloader {
 public:
  static constexpr uint32_t kPageSize = 512;
  static constexpr uint32_t kBlockSize = 8;
  static constexpr uint32_t kProtectedBytes = 0x1000;  // the bootloader itself
  static constexpr uint8_t kErased = 0xFF;
  static constexpr const char* kFileName = "programmer-code.bin";

  static const char* options_help();
  // Takes its options from `kv`; a bad value is noted there.
  explicit Bootloader(KeyValues& kv);
  ~Bootloader();

  // One request (report ID first, 64 bytes) and the reply it leaves for the
  // next fetch (report ID first, 63 bytes). Start code makes the board leave
  // firmware update mode.
  void handle(std::span<const uint8_t> request, std::array<uint8_t, 63>& reply, Board& board);

  Status load(const std::filesystem::path& dir);
  void save(const std::filesystem::path& dir, BoardFileSet& files) const;

  // ---- for tests -----------------------------------------------------------
  std::span<const uint8_t> code_memory() const { return memory_; }
  uint16_t code_start() const { return code_start_; }
  uint16_t code_end() const { return code_end_; }
  uint8_t version() const { return version_; }
  uint64_t pages_erased() const { return pages_erased_; }
  uint64_t blocks_written() const { return blocks_written_; }
  uint64_t refused() const { return refused_; }
  uint64_t starts() const { return starts_; }

 private:
  bool writable(uint32_t address) const;
  bool erase_page(uint32_t address);
  bool write_block(uint32_t address, std::span<const uint8_t> data);
  void start_code(Board& board);

  uint16_t code_start_ = 0x1000;
  uint16_t code_end_ = 0x7FFF;
  uint8_t version_ = 3;
  std::optional<uint8_t> firmware_after_;
  std::vector<uint8_t> memory_;
  uint64_t pages_erased_ = 0;
  uint64_t blocks_written_ = 0;
  uint64_t refused_ = 0;
  uint64_t starts_ = 0;
};

}  // namespace updater::sim
