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
// from its own folder. False with the reason on a loop or an unreadable link.
bool follow_links(const std::filesystem::path& path, std::filesystem::path& target, std::string& error) {
  target = path;
  std::error_code ec;
  for (int links = 0; std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec)); ++links) {
    if (links == kMaxLinks) {
      error = "cannot write " + utf8_path(path) + ": " + std::strerror(ELOOP);
      return false;
    }
    const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      error = "cannot read the link " + utf8_path(target) + ": " + ec.message();
      return false;
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error) {
  discard();
  size_ = 0;
  if (!follow_links(file_path(path), target_, error)) return false;
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(target_, ec);
  if (std::filesystem::is_directory(status)) {
    error = "cannot write " + path + ": it is a directory";
    return false;
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    // Checked now, so that a read whose bytes could not go anywhere is not made.
    if (!can_write(utf8_path(target_))) {
      error = "cannot write " + utf8_path(target_) + ": " + errno_text();
      return false;
    }
    held_ = true;
    return true;
  }
  std::string candidate;
  int failure = 0;
  for (int i = 0; i < 100 && !file_; ++i) {
    candidate = utf8_path(target_) + ".partial" + (i == 0 ? std::string() : std::to_string(i));
    file_ = create_new_file(candidate);  // only a file that did not exist
    failure = errno;
    if (!file_ && failure != EEXIST) break;
  }
  if (!file_) {
    error = "cannot create " + candidate + ": " + std::strerror(failure);
    return false;
  }
  partial_ = file_path(candidate);
  slot_ = arm_slot(candidate);
  return true;
}

bool OutputFile::write(std::span<const uint8_t> bytes, std::string& error) {
  if (held_) {
    if (bytes.size() > kMaxHeldBytes - held_bytes_.size()) {
      error = "cannot write " + utf8_path(target_) + ": a special file takes at most " +
              std::to_string(kMaxHeldBytes) + " bytes";
      return false;
    }
    held_bytes_.insert(held_bytes_.end(), bytes.begin(), bytes.end());
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    error = "cannot write " + utf8_path(partial_) + ": " + errno_text();
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool OutputFile::commit(std::string& error) {
  if (held_) {
    const bool written = write_existing_file(utf8_path(target_), held_bytes_, error);
    discard();
    return written;
  }
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) {
    error = "cannot write " + utf8_path(partial_) + ": " + errno_text();
    discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(partial_, target_, ec);
  if (ec) {
    error = "cannot rename " + utf8_path(partial_) + " to " + utf8_path(target_) + ": " + ec.message();
    discard();
    return false;
  }
  partial_.clear();
  free_slot(slot_);
  return true;
}

void OutputFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  if (!partial_.empty()) std::filesystem::remove(partial_, ec);
  partial_.clear();
  free_slot(slot_);
  held_ = false;
  held_bytes_ = {};
}

void remove_unfinished_output_files() {
  for (PartialSlot& slot : g_partial_files)
    if (slot.state.load() == kArmed) remove_file_at_once(slot.path);
}

}  // namespace updater::platform
