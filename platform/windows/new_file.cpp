#include "platform/new_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/wide_text.h"

namespace updater::platform {

// The names are UTF-8; the system is given them in their wide form, as
// every other file of the program (platform/file_path.h).

// Opened so that it may be deleted while open (FILE_SHARE_DELETE): a second
// Ctrl-C deletes the file being written before the program ends, and
// Windows refuses to delete an open file otherwise.
std::FILE* create_new_file(const std::string& path) {
  const HANDLE handle = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST
            : error == ERROR_ACCESS_DENIED                             ? EACCES
            : error == ERROR_PATH_NOT_FOUND                            ? ENOENT
                                                                       : EIO;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

bool can_write(const std::string& path) { return _waccess(wide_from_utf8(path).c_str(), 2) == 0; }

// A FIFO is no Windows file: the write is made as it stands, and no stop
// is waited for.
Result<WriteResult> write_existing_file(const std::string& path, std::span<const uint8_t> bytes, bool truncate,
                                        const std::function<bool()>&, std::size_t& written) {
  written = 0;
  const int fd = _wopen(wide_from_utf8(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | (truncate ? _O_TRUNC : 0));
  if (fd < 0) return Status::failure("cannot open " + path + ": " + std::strerror(errno));
  while (written < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, 1u << 30);
    const int n = _write(fd, bytes.data() + written, static_cast<unsigned>(chunk));
    if (n <= 0) {
      const std::string cause = "cannot write " + path + ": " + (n < 0 ? std::string(std::strerror(errno)) : "nothing was taken");
      _close(fd);
      return Status::failure(cause);
    }
    written += static_cast<std::size_t>(n);
  }
  if (_close(fd) != 0) return Status::failure("cannot write " + path + ": " + std::strerror(errno));
  return WriteResult::Written;
}

// Windows keeps no permission bits a new file could take.
void take_mode_of(const std::string&, std::FILE*) {}

// The console's stop handler runs on a thread of its own, where any call
// may be made, the conversion of the name included.
void remove_file_at_once(const char* path) { DeleteFileW(wide_from_utf8(path).c_str()); }

}  // namespace updater::platform
