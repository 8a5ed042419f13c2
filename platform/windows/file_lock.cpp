#include "platform/file_lock.h"

#include <windows.h>

#include "platform/wide_text.h"
#include "platform/windows/system_error.h"

namespace updater::platform {

namespace {

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

FileLock::~FileLock() { close(); }

void FileLock::close() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));  // the lock goes with the handle
  handle_ = -1;
  taken_ = false;
}

Result<FileLock::Try> FileLock::try_take(const std::string& path) {
  if (taken_) return Try::Taken;
  if (handle_ == -1) {
    const std::wstring name = wide_from_utf8(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Not inherited: a child process must not hold the lock on after us.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
      // A folder this user may not write: a lock file already there still locks.
      h = CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return Try::Unwritable;
    }
    if (h == INVALID_HANDLE_VALUE) return Status::failure("cannot open " + path + ": " + system_error_text(GetLastError()));
    handle_ = reinterpret_cast<intptr_t>(h);
  }
  OVERLAPPED at{};
  if (LockFileEx(as_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    taken_ = true;
    return Try::Taken;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Try::Held;
  const Status failed = Status::failure("cannot lock " + path + ": " + system_error_text(code));
  close();
  return failed;
}

}  // namespace updater::platform
