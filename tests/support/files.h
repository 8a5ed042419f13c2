#pragma once
// Scratch folders and files for tests that hand files to the programs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace updater::testing {

// A fresh folder under the system's temporary folder, removed at the end
// with everything in it, even what a test made read-only.
class TempFolder {
 public:
  TempFolder();
  // The folder is `inner`, a relative path of one or more parts, made inside
  // a fresh folder: for tests that need a path of a given shape, such as one
  // with a space or with a part that begins with '-'.
  explicit TempFolder(const std::filesystem::path& inner);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Writes `bytes` to the file `name` in the folder; returns its path.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // Writes `text` as it is to the file `name` in the folder; returns its path.
  std::string write_text(const std::string& name, std::string_view text) const;
  // Makes the folder `name` in the folder; returns its path.
  std::filesystem::path make_folder(const std::string& name) const;

 private:
  std::filesystem::path top_;   // the fresh folder, removed at the end
  std::filesystem::path path_;  // the folder the tests use: top_ or inside it
};

// An absolute path as an argument that begins with '/': itself on Linux; on
// Windows, where an absolute path begins with its drive, the path from the
// root of the current drive.
std::string slash_rooted(const std::string& absolute_path);

std::vector<uint8_t> read_bytes(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);
std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed);
// The names of the entries of `folder`, sorted; empty for a folder that
// does not exist.
std::vector<std::string> file_names(const std::filesystem::path& folder);

}  // namespace updater::testing
