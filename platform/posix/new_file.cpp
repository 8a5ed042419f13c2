#include "platform/new_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater::platform {

std::FILE* create_new_file(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

bool can_write(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

namespace {

// How long a write waits at a time for a FIFO's reader before it asks
// whether to stop.
constexpr int kWaitMs = 100;

bool asked_to_stop(const std::function<bool()>& stop_requested) { return stop_requested && stop_requested(); }

}  // namespace

Result<WriteResult> write_existing_file(const std::string& path, std::span<const uint8_t> bytes, bool truncate,
                                        const std::function<bool()>& stop_requested, std::size_t& written) {
  written = 0;
  // Never blocking: a FIFO that nobody reads would hold the open, and a stop
  // with it; a full one, each write.
  int fd = -1;
  for (;;) {
    fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (truncate ? O_TRUNC : 0));
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno != ENXIO)  // ENXIO: a FIFO with no reader yet
      return Status::failure("cannot open " + path + ": " + std::strerror(errno));
    if (asked_to_stop(stop_requested)) return WriteResult::Stopped;
    ::poll(nullptr, 0, kWaitMs);
  }
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (asked_to_stop(stop_requested)) {
        ::close(fd);
        return WriteResult::Stopped;
      }
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, kWaitMs);
      continue;
    }
    const std::string cause = "cannot write " + path + ": " + (n < 0 ? std::string(std::strerror(errno)) : "nothing was taken");
    ::close(fd);
    return Status::failure(cause);
  }
  if (::close(fd) != 0 && errno != EINTR) return Status::failure("cannot write " + path + ": " + std::strerror(errno));
  return WriteResult::Written;
}

void take_mode_of(const std::string& existing, std::FILE* file) {
  struct stat old {};
  if (::stat(existing.c_str(), &old) != 0) return;
  const int fd = ::fileno(file);
  // The owner first: a change of owner clears the set-user-ID bits. A file
  // that cannot be given away stays this user's, written whole all the same.
  if (::geteuid() == 0) {
    const int given = ::fchown(fd, old.st_uid, old.st_gid);
    (void)given;
  }
  ::fchmod(fd, old.st_mode & 07777);
}

void remove_file_at_once(const char* path) { ::unlink(path); }

}  // namespace updater::platform
