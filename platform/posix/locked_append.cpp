#include "platform/locked_append.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater::platform {

namespace {

std::string reason(const std::string& path, const char* what) {
  return std::string(what) + " " + path + " failed: " + std::strerror(errno);
}

// The file's descriptor, closed at the end.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes it now; false when the close reports a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

int open_for_append(const std::string& path) {
  return ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

// True when the file's last byte is no line end: its last line is
// incomplete. An empty file, or one that cannot be read back (a device), has
// none.
bool ends_mid_line(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for the file's exclusive lock; fails with the reason.
Status lock(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return Status::failure(reason(path, "locking"));
  return {};
}

}  // namespace

Status append_line_locked(const std::string& path, std::string_view line) {
  Descriptor fd(open_for_append(path));
  if (fd.get() < 0) return Status::failure(reason(path, "opening"));
  if (Status locked = lock(fd.get(), path); !locked) return locked;
  // One write of the whole line, after the line end a cut-off line lacks.
  std::string text = ends_mid_line(fd.get()) ? "\n" : "";
  text.append(line);
  text += '\n';
  if (!write_all(fd.get(), text)) return Status::failure(reason(path, "writing"));
  // A device or a pipe has nothing to sync.
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) return Status::failure(reason(path, "syncing"));
  if (!fd.close()) return Status::failure(reason(path, "closing"));
  return {};
}

Status take_lines_locked(const std::string& path, const std::function<Status(const std::vector<std::string>&)>& take) {
  Descriptor fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? Status() : Status::failure(reason(path, "opening"));
  if (Status locked = lock(fd.get(), path); !locked) return locked;
  std::string text;
  char chunk[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd.get(), chunk, sizeof chunk, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failure(reason(path, "reading"));
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  const std::vector<std::string> lines = lines_of(text);
  if (lines.empty()) return {};
  if (Status taken = take(lines); !taken) return taken;
  if (::ftruncate(fd.get(), 0) != 0 || ::fsync(fd.get()) != 0) return Status::failure(reason(path, "emptying"));
  return {};
}

Status can_append(const std::string& path) {
  Descriptor fd(open_for_append(path));
  if (fd.get() >= 0) return {};
  return Status::failure(reason(path, "opening"));
}

}  // namespace updater::platform
