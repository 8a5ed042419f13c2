/*
 * Appends lines to a file and takes them out again, under an exclusive lock on the whole file, so
 * that programs using it this way take turns. Both operations open the file, wait for the lock, do
 * their work and unlock before the handle closes. A failure comes back as a Status with the step,
 * the path and the system's error text.
 */
#include "platform/locked_append.h"

#include <windows.h>

#include "platform/wide_text.h"
#include "platform/windows/system_error.h"

namespace updater::platform {

namespace {

// Reads GetLastError, so it has to run before another system call replaces the code.
std::string reason(const std::string& path, const char* what) {
  return std::string(what) + " " + path + " failed: " + system_error_text(GetLastError());
}

// Narrow names, as every other file of the program is opened: UTF-8 through
// the manifest's code page.
HANDLE open_for_append(const std::string& path) {
  // Read access is there for ends_mid_line, which looks at the last byte.
  return CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Closes the file on every return path; a copy would close it a second time.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// An empty file, or one whose size or last byte cannot be read, counts as not ending mid-line.
bool ends_mid_line(HANDLE file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart == 0) return false;
  OVERLAPPED at{};
  // The offset goes in as two 32-bit halves: in a file of 0x100000001 bytes the last byte has
  // Offset 0 and OffsetHigh 1.
  const ULONGLONG last = static_cast<ULONGLONG>(size.QuadPart - 1);
  at.Offset = static_cast<DWORD>(last & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(last >> 32);
  char byte = '\n';
  DWORD read = 0;
  return ReadFile(file, &byte, 1, &read, &at) && read == 1 && byte != '\n';
}

// Opens the file and waits for its exclusive lock, over the whole file.
Status open_locked(HANDLE file, const std::string& path, OVERLAPPED& whole) {
  if (file == INVALID_HANDLE_VALUE) return Status::failure(reason(path, "opening"));
  // The range starts at 0 and has the greatest length, so it also covers bytes still to be
  // appended. Unlocking must name the same range.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return Status::failure(reason(path, "locking"));
  return {};
}

}  // namespace

Status append_line_locked(const std::string& path, std::string_view line) {
  Handle file(open_for_append(path));
  OVERLAPPED whole{};
  if (Status locked = open_locked(file.get(), path, whole); !locked) return locked;
  // Looked at under the lock, so no other appender can come between. After an unfinished "ab",
  // adding "cd" writes "\ncd\n" and keeps the two apart.
  std::string text = ends_mid_line(file.get()) ? "\n" : "";
  text.append(line);
  text += '\n';
  // FILE_APPEND_DATA alone: every write goes to the end of the file.
  std::string_view rest = text;
  bool ok = true;
  // A write may take only part of the text; the next round sends the rest, and one that takes
  // nothing ends the loop as a failure.
  while (ok && !rest.empty()) {
    DWORD written = 0;
    ok = WriteFile(file.get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) && written > 0;
    if (ok) rest.remove_prefix(written);
  }
  Status result;
  if (!ok) result = Status::failure(reason(path, "writing"));
  if (ok && !FlushFileBuffers(file.get())) result = Status::failure(reason(path, "syncing"));
  UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
  return result;
}

// Empties the file only after `take` succeeds, so refused lines stay for a later call. The lock is
// held while `take` runs: it must not call append_line_locked on the same path, which would wait
// for this very lock.
Status take_lines_locked(const std::string& path, const std::function<Status(const std::vector<std::string>&)>& take) {
  Handle file(CreateFileW(wide_from_utf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A missing file holds no lines: that is success, and `take` is not called.
  if (file.get() == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return {};
  OVERLAPPED whole{};
  if (Status locked = open_locked(file.get(), path, whole); !locked) return locked;
  std::string text;
  char chunk[65536];
  DWORD read = 0;
  bool ok = true;
  while ((ok = ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) != 0) && read > 0) text.append(chunk, read);
  const std::vector<std::string> lines = lines_of(text);
  Status result;
  if (!ok) result = Status::failure(reason(path, "reading"));
  if (ok && !lines.empty()) {
    result = take(lines);
    LARGE_INTEGER zero{};
    // SetEndOfFile cuts at the file pointer, which reading left at the end, so it is moved to the
    // start first.
    if (result && (!SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()) ||
                   !FlushFileBuffers(file.get())))
      result = Status::failure(reason(path, "emptying"));
  }
  UnlockFileEx(file.get(), 0, MAXDWORD, MAXDWORD, &whole);
  return result;
}

// Tests by really opening, so a missing file is created empty.
Status can_append(const std::string& path) {
  Handle file(open_for_append(path));
  if (file.get() != INVALID_HANDLE_VALUE) return {};
  return Status::failure(reason(path, "opening"));
}

}  // namespace updater::platform
