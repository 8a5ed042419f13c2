/*
 * Words the reason for a failed open, asking the file system whether the name is a directory.
 */
#include "platform/file_errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_path.h"

namespace updater::platform {

std::string open_failure_text(const std::string& path) {
  // Saved first: the calls below may change errno.
  const int error = errno;
  std::error_code ec;
  if (std::filesystem::is_directory(file_path(path), ec)) return std::strerror(EISDIR);
  return std::strerror(error);
}

}  // namespace updater::platform
