#pragma once
// The FPGA's programming instructions and its memories (array, UROW,
// FlashROM, NVM, security register), as the programming engine uses them.

#include <filesystem>
#include <string>

#include "sim/options.h"
#include "sim/tap.h"

namespace updater::sim {

class FpgaCore {
 public:
  static const char* options_help();
  // Takes its options from `kv`; a bad value sets `error`.
  FpgaCore(KeyValues& kv, std::string& error);
  ~FpgaCore();

  // Registers the FPGA's instructions on its TAP.
  void attach(Tap& tap);
  // Memories kept between runs in the board folder.
  bool load(const std::filesystem::path& dir, std::string& error);
  bool save(const std::filesystem::path& dir, std::string& error) const;
};

}  // namespace updater::sim
