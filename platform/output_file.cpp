#include "platform/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/file_path.h"
#include "platform/new_file.h"

namespace updater::platform {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// The partial files being written, for remove_unfinished_output_files(): a
// fixed table, since a signal handler may neither allocate nor lock. A slot
// is Claimed while its path is copied in, and Armed once the path is whole.
// This is process-wide state because a signal handler has no other place to
// find it.
enum SlotState : int { kFree, kClaimed, kArmed };
struct PartialSlot {
  std::atomic<int> state{kFree};
  char path[4096];
};
static_assert(std::atomic<int>::is_always_lock_free);
PartialSlot g_partial_files[8];

// The slot that now names `path`; -1 when none is free or the path is too
// long, and the file would then be left behind by a second Ctrl-C.
int arm_slot(const std::string& path) {
  if (path.size() >= sizeof PartialSlot::path) return -1;
  for (int i = 0; i < static_cast<int>(std::size(g_partial_files)); ++i) {
    PartialSlot& slot = g_partial_files[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kArmed);
    return i;
  }
  return -1;
}

void free_slot(int& slot) {
  if (slot >= 0) g_partial_files[slot].state.store(kFree);
  slot = -1;
}

std::string errno_text() { return std::strerror(errno); }

// The file a path leads to: symbolic links followed, each relative one
// from its own folder. Fails with the reason on a loop or an unreadable link.
Result<std::filesystem::path> follow_links(const std::filesystem::path& path) {
  std::filesystem::path target = path;
  std::error_code ec;
  for (int links = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++links) {
    if (links == kMaxLinks) return Status::failure("cannot write " + utf8_path(path) + ": " + std::strerror(ELOOP));
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) return Status::failure("cannot read the link " + utf8_path(target) + ": " + ec.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

Status OutputFile::open(const std::string& path) {
  discard();
  size_ = 0;
  written_in_place_ = 0;
  if (path.empty()) return Status::failure("cannot write a file without a name");
  Result<std::filesystem::path> followed = follow_links(file_path(path));
  if (!followed) return followed.status();
  target_ = std::move(*followed);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(target_, ec);
  if (std::filesystem::is_directory(status)) return Status::failure("cannot write " + path + ": it is a directory");
  const bool regular = std::filesystem::is_regular_file(status);
  // A file with other names keeps them all only when it is written in place.
  const bool linked = regular && std::filesystem::hard_link_count(target_, ec) > 1 && !ec;
  if ((std::filesystem::exists(status) && !regular) || linked) {
    // Checked now, so that a read whose bytes could not go anywhere is not made.
    if (!can_write(utf8_path(target_))) return Status::failure("cannot write " + utf8_path(target_) + ": " + errno_text());
    held_ = true;
    regular_in_place_ = linked;
    return {};
  }
  std::string candidate;
  int failure = 0;
  for (int i = 0; i < 100 && !file_; ++i) {
    candidate = utf8_path(target_) + ".partial" + (i == 0 ? std::string() : std::to_string(i));
    file_ = create_new_file(candidate);  // only a file that did not exist
    failure = errno;
    if (!file_ && failure != EEXIST) break;
  }
  if (!file_) return Status::failure("cannot create " + candidate + ": " + std::strerror(failure));
  partial_ = file_path(candidate);
  slot_ = arm_slot(candidate);
  // Before a byte is written: a file only its owner may read stays so.
  if (regular) take_mode_of(utf8_path(target_), file_);
  return {};
}

Status OutputFile::write(std::span<const uint8_t> bytes) {
  if (held_) {
    if (bytes.size() > kMaxHeldBytes - held_bytes_.size())
      return Status::failure("cannot write " + utf8_path(target_) + ": a special file takes at most " +
                             std::to_string(kMaxHeldBytes) + " bytes");
    held_bytes_.insert(held_bytes_.end(), bytes.begin(), bytes.end());
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return Status::failure("cannot write " + utf8_path(partial_) + ": " + errno_text());
  }
  size_ += bytes.size();
  return {};
}

Result<OutputFile::Commit> OutputFile::commit(const std::function<bool()>& stop_requested) {
  if (held_) return commit_in_place(stop_requested);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) {
    const Status failed = Status::failure("cannot write " + utf8_path(partial_) + ": " + errno_text());
    discard();
    return failed;
  }
  std::error_code ec;
  std::filesystem::rename(partial_, target_, ec);
  if (ec) {
    const Status failed =
        Status::failure("cannot rename " + utf8_path(partial_) + " to " + utf8_path(target_) + ": " + ec.message());
    discard();
    return failed;
  }
  partial_.clear();
  free_slot(slot_);
  return Commit::Done;
}

Result<OutputFile::Commit> OutputFile::commit_in_place(const std::function<bool()>& stop_requested) {
  std::size_t written = 0;
  const Result<WriteResult> result =
      write_existing_file(utf8_path(target_), held_bytes_, regular_in_place_, stop_requested, written);
  written_in_place_ = written;
  const std::size_t total = held_bytes_.size();
  const bool regular = regular_in_place_;
  discard();
  if (result) return *result == WriteResult::Written ? Commit::Done : Commit::Stopped;
  // What the failure left there.
  if (regular)
    return Status::failure(result.cause() + "; written in place, it now holds the first " + std::to_string(written) +
                           " of the " + std::to_string(total) + " bytes");
  if (written > 0)
    return Status::failure(result.cause() + "; " + std::to_string(written) + " of the " + std::to_string(total) +
                           " bytes went into it");
  return result.status();
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  if (!partial_.empty()) std::filesystem::remove(partial_, ec);
  partial_.clear();
  free_slot(slot_);
  held_ = false;
  regular_in_place_ = false;
  held_bytes_ = {};
}

void remove_unfinished_output_files() {
  for (PartialSlot& slot : g_partial_files)
    if (slot.state.load() == kArmed) remove_file_at_once(slot.path);
}

}  // namespace updater::platform
