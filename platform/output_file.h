#pragma once
// A file the program writes in full or not at all: a read that fails half-way
// must not leave a file that looks whole, nor spoil an older one.
//
// What happens depends on what the path names:
// - a regular file, or nothing yet: the bytes go to a new FILE.partial
//   beside it (created only if no such file exists; FILE.partial1 ... when it
//   does), which commit() renames over FILE, so FILE is replaced at once.
//   The new file takes the old one's permission bits (and, for root, its
//   owner);
// - a symbolic link (or a chain of them): the same for the file it leads to,
//   in that file's folder; a link that leads nowhere gets its target made.
//   The link itself stays as it is;
// - a FIFO, a device or another special file, and a regular file with other
//   names (hard links), which a new file would cut off from the new bytes:
//   the bytes are kept in memory (at most kMaxHeldBytes) and written into
//   it in place by commit(), a regular file cut to their length. It is
//   never renamed over nor replaced; a commit that fails half-way leaves it
//   partly written, and its error says how much went in. A FIFO that nobody
//   reads is waited for, and a stop ends that wait.
// A directory and an empty name are refused. Until commit(), nothing is
// written to the path; an OutputFile that is destroyed uncommitted removes
// its partial file.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::platform {

class OutputFile {
 public:
  // What a special file can be sent at most: the largest flash read.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Each fails with the reason ("cannot create out.bin.partial: Permission
  // denied").
  Status open(const std::string& path);
  Status write(std::span<const uint8_t> bytes);
  // Puts the bytes written in place; after a failure nothing is left of them
  // but what a commit in place wrote. `stop_requested` is asked while a FIFO
  // waits for its reader: true ends the commit with Stopped.
  enum class Commit { Done, Stopped };
  Result<Commit> commit(const std::function<bool()>& stop_requested);
  Status commit() { return commit({}).status(); }

  // Bytes written so far.
  uint64_t size() const { return size_; }
  // The bytes go into the file in place at commit (see above), and how
  // many went in by the end of the last commit.
  bool in_place() const { return held_; }
  uint64_t written_in_place() const { return written_in_place_; }

 private:
  void discard();
  Result<Commit> commit_in_place(const std::function<bool()>& stop_requested);

  std::filesystem::path target_;   // the file that gets the bytes, links followed
  std::filesystem::path partial_;  // the new file beside it; empty for a special file
  std::FILE* file_ = nullptr;
  bool held_ = false;  // written in place: the bytes are kept in `held_bytes_`
  bool regular_in_place_ = false;  // a regular file with other names: cut to the bytes' length
  std::vector<uint8_t> held_bytes_;
  uint64_t size_ = 0;
  uint64_t written_in_place_ = 0;
  int slot_ = -1;  // where the partial file is known to remove_unfinished_output_files()
};

// Removes every partial file an OutputFile is writing now. Safe to call from
// a signal handler: for a program that ends at once on a second Ctrl-C.
void remove_unfinished_output_files();

}  // namespace updater::platform
