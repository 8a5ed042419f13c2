#pragma once
// The serial flash behind the FPGA, reached through its SPI access
// instruction 0x10.

#include <filesystem>
#include <string>

#include "sim/options.h"
#include "sim/tap.h"

namespace updater::sim {

class SpiFlash {
 public:
  static const char* options_help();
  // Takes its options from `kv`; a bad value sets `error`.
  SpiFlash(KeyValues& kv, std::string& error);
  ~SpiFlash();

  // Routes the FPGA's SPI access instruction to this flash.
  void attach(Tap& tap);
  // Memories kept between runs in the board folder.
  bool load(const std::filesystem::path& dir, std::string& error);
  bool save(const std::filesystem::path& dir, std::string& error) const;
};

}  // namespace updater::sim
