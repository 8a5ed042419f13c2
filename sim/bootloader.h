#pragma once
// The programmer's bootloader (firmware update mode): version, code space
// queries, page erase, 8-byte writes and start code, over a code memory.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "sim/options.h"

namespace updater::sim {

class Board;

class Bootloader {
 public:
  static const char* options_help();
  Bootloader(KeyValues& kv, std::string& error);
  ~Bootloader();

  // One request (report ID first, 64 bytes) and the reply it leaves for the
  // next fetch (report ID first, 63 bytes). Start code makes the board leave
  // firmware update mode.
  void handle(std::span<const uint8_t> request, std::array<uint8_t, 63>& reply, Board& board);

  bool load(const std::filesystem::path& dir, std::string& error);
  bool save(const std::filesystem::path& dir, std::string& error) const;
};

}  // namespace updater::sim
