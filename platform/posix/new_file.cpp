/*
 * File calls by POSIX means, each reporting failure through errno or a text made from it. Writing
 * to an existing file loops until all bytes are taken, since a FIFO or device may accept only part
 * of them at once.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater::platform {

std::FILE* create_new_file(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

bool can_write(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool write_existing_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error) {
  // Without O_CREAT a missing file is an error, and O_NOCTTY keeps a terminal from becoming the
  // controlling one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + path + ": " + (n < 0 ? std::string(std::strerror(errno)) : "nothing was taken");
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // An error can surface as late as the close, so its result counts too.
  if (::close(fd) != 0 && errno != EINTR) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void remove_file_at_once(const char* path) { ::unlink(path); }

}  // namespace updater::platform
