/*
 * Reads and saves the files that hold a simulated board between runs. Reading checks the size on
 * disk before allocating memory. Saving gathers files with add, then commit works in three passes
 * over the same list: write the temporaries, keep second names for the old files, rename the
 * temporaries into place. Each pass starts only when the one before succeeded for the whole list,
 * so a failure can still be undone.
 */
#include "sim/board_file.h"

#include <fstream>
#include <system_error>

#include "platform/file_path.h"

namespace updater::sim {

Result<std::vector<uint8_t>> read_board_file(const std::filesystem::path& path, std::size_t size, FileSize rule) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::vector<uint8_t>();
  const auto actual = std::filesystem::file_size(path, ec);
  if (ec) return Status::failure("cannot read board file " + platform::utf8_path(path) + ": " + ec.message());
  // Exactly refuses a shorter file as well as a longer one. With AtMost and a size of 32768, a
  // file of 100 bytes passes and one of 32769 is refused. The check stands before the allocation,
  // so a huge file costs no memory.
  if (rule == FileSize::Exactly ? actual != size : actual > size)
    return Status::failure("board file " + platform::utf8_path(path) + " has " + std::to_string(actual) +
                           " bytes, expected " + (rule == FileSize::AtMost ? "at most " : "") + std::to_string(size) +
                           " (damaged, or made for another board)");
  std::vector<uint8_t> data(static_cast<std::size_t>(actual));
  std::ifstream in(path, std::ios::binary);
  // A file that shrank since its size was taken gives a short read, which sets the fail state
  // tested next. An empty file reads zero bytes and succeeds.
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) return Status::failure("cannot read board file " + platform::utf8_path(path));
  return data;
}

// Copies the bytes, so the caller may change or free its buffer before commit.
void BoardFileSet::add(std::filesystem::path path, std::span<const uint8_t> data) {
  files_.push_back({std::move(path), std::vector<uint8_t>(data.begin(), data.end())});
}

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec) {
  std::filesystem::rename(from, to, ec);
}

namespace {

// Appends without a separator: a.bin becomes a.bin.tmp in the same folder, so the later rename
// stays within one file system.
std::filesystem::path with_suffix(std::filesystem::path path, const char* suffix) { return path += suffix; }
std::filesystem::path temporary_of(const std::filesystem::path& path) { return with_suffix(path, ".tmp"); }
std::filesystem::path kept_copy_of(const std::filesystem::path& path) { return with_suffix(path, ".old"); }

// Writes and closes the file; a write that only fails when the buffered
// bytes reach the disk at close is caught too.
bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

// A second name for the old file, which outlives its rename: a hard link,
// or a copy where the file system has none.
bool keep_copy(const std::filesystem::path& path, std::error_code& ec) {
  const std::filesystem::path copy = kept_copy_of(path);
  // A copy left by an interrupted save must go first: neither the link nor the plain copy replaces
  // an existing file. The next call overwrites ec, so a missing copy is no error.
  std::filesystem::remove(copy, ec);
  std::filesystem::create_hard_link(path, copy, ec);
  if (ec) std::filesystem::copy_file(path, copy, ec);
  return !ec;
}

}  // namespace

Status BoardFileSet::commit(const RenameFile& rename) {
  std::error_code ec;
  std::string error;
  // Removing a name that does not exist is harmless, so callers may pass the whole list. It
  // overwrites ec, so a message that quotes ec must be built before the call.
  const auto remove_all = [&](std::size_t from, auto name_of) {
    for (std::size_t k = from; k < files_.size(); ++k) std::filesystem::remove(name_of(files_[k].path), ec);
  };
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (write_whole_file(temporary_of(files_[i].path), files_[i].data)) continue;
    remove_all(0, temporary_of);
    return Status::failure("cannot write board file " + platform::utf8_path(temporary_of(files_[i].path)));
  }

  // Tells the undo step what to do with a renamed file: put back its old copy, or delete it
  // because nothing was there before.
  std::vector<bool> had_old(files_.size());
  for (std::size_t i = 0; i < files_.size(); ++i) {
    had_old[i] = std::filesystem::exists(files_[i].path, ec);
    if (!had_old[i] || keep_copy(files_[i].path, ec)) continue;
    error = "cannot keep a copy of board file " + platform::utf8_path(files_[i].path) + ": " + ec.message();
    remove_all(0, temporary_of);
    remove_all(0, kept_copy_of);
    return Status::failure(error);
  }

  // If the third of three renames fails, the third temporary is removed, files 0 and 1 are undone,
  // and the third file's second name is dropped.
  for (std::size_t i = 0; i < files_.size(); ++i) {
    rename(temporary_of(files_[i].path), files_[i].path, ec);
    if (!ec) continue;
    error = "cannot write board file " + platform::utf8_path(files_[i].path) + ": " + ec.message();
    remove_all(i, temporary_of);
    // Put back the files renamed before this one: the folder stays all old.
    for (std::size_t k = 0; k < i; ++k) {
      const std::filesystem::path& path = files_[k].path;
      if (!had_old[k]) {
        std::filesystem::remove(path, ec);
        if (ec) error += "; removing the new " + platform::utf8_path(path) + " failed too (" + ec.message() + ")";
        continue;
      }
      rename(kept_copy_of(path), path, ec);
      // Not put back: its old bytes stay under the second name.
      if (ec)
        error += "; putting back the old " + platform::utf8_path(path) + " failed too (" + ec.message() +
                 "); it is kept as " + platform::utf8_path(kept_copy_of(path));
      had_old[k] = false;
    }
    // From the failed file on, the old files still have their own names, so their second names are
    // surplus.
    for (std::size_t k = i; k < files_.size(); ++k)
      if (had_old[k]) std::filesystem::remove(kept_copy_of(files_[k].path), ec);
    return Status::failure(error);
  }
  // Only now is no way back needed. A copy that cannot be removed does not fail the save.
  remove_all(0, kept_copy_of);
  return {};
}

}  // namespace updater::sim
