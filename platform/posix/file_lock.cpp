#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater::platform {

FileLock::~FileLock() { close(); }

void FileLock::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // the lock goes with the descriptor
  handle_ = -1;
  taken_ = false;
}

Result<FileLock::Try> FileLock::try_take(const std::string& path) {
  if (taken_) return Try::Taken;
  if (handle_ < 0) {
    // Close-on-exec: a child process must not hold the lock on after us.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
      // A folder this user may not write: a lock file already there still locks.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0 && errno == ENOENT) return Try::Unwritable;
    }
    if (fd < 0) return Status::failure("cannot open " + path + ": " + std::strerror(errno));
    handle_ = fd;
  }
  for (;;) {
    if (::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0) {
      taken_ = true;
      return Try::Taken;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Try::Held;
    const Status failed = Status::failure("cannot lock " + path + ": " + std::strerror(errno));
    close();
    return failed;
  }
}

}  // namespace updater::platform
