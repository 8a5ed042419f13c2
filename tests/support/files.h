#pragma once
// Scratch folders and files for tests that hand files to the programs, and
// the small DAT design the end-to-end tests program.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/dat_design.h"

namespace updater::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);
std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed);

// The smallest part (625 rows) with its array, FlashROM pages 0 and 7 and
// one NVM segment of 64 words: every kind of programming step, quickly.
// Another part's IDCODE gives the same kind of design for that part.
inline constexpr const char* kSmallPartOption = "idcode=0x049011CF";
inline constexpr uint32_t kSmallPart = 0x049011CF;
tools::Design small_design(uint64_t seed = 1, uint32_t idcode = kSmallPart);

}  // namespace updater::testing
