#pragma once
// The files in which a simulated board keeps its memories between runs.
// They are read back as untrusted input: a file of the wrong size is
// refused with a message, never read past.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/result.h"

namespace updater::sim {

enum class FileSize { Exactly, AtMost };

// Reads a board file of `size` bytes (or up to `size` with AtMost). A
// missing file gives no bytes: the memory is fresh.
Result<std::vector<uint8_t>> read_board_file(const std::filesystem::path& path, std::size_t size, FileSize rule);

// Renames `from` over `to`, setting `ec` on failure, as
// std::filesystem::rename does. A save renames through it, so a test can
// make one of its renames fail.
using RenameFile =
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)>;
void rename_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec);

// The files of one save of a board. Every file is written to a temporary
// file and closed first; only when all of them were written whole are they
// renamed over the old ones. A failure (a full disk, say) removes the
// temporary files and leaves every old file as it was, so the folder never
// holds a mix of two saves or a short file that the next run would refuse.
// A rename can fail too (a file that may not be replaced): each old file is
// kept under a second name until every rename is done, and on a failed
// one the files already renamed are put back from them.
class BoardFileSet {
 public:
  void add(std::filesystem::path path, std::span<const uint8_t> data);
  Status commit(const RenameFile& rename = rename_file);

  // The same files with the same bytes.
  bool operator==(const BoardFileSet& other) const = default;

 private:
  struct File {
    std::filesystem::path path;
    std::vector<uint8_t> data;
    bool operator==(const File& other) const = default;
  };
  std::vector<File> files_;
};

}  // namespace updater::sim
