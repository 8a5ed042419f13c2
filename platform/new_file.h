#pragma once
// The file calls each system makes its own way: mingw's fopen ignores the
// "x" of "wbx", a special file is opened differently, and removing a file
// from a signal handler needs the system's own safe call.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace updater::platform {

// Creates `path` and opens it for writing in binary mode, only when nothing
// of that name exists; null otherwise, with errno set (EEXIST when
// something does).
std::FILE* create_new_file(const std::string& path);

// True when the existing file `path` may be opened for writing; errno says
// why not.
bool can_write(const std::string& path);

// Writes `bytes` into the existing file `path` as it stands (a FIFO, a
// device): opened for writing only, never created nor truncated. False
// with the reason in `error`.
bool write_existing_file(const std::string& path, std::span<const uint8_t> bytes, std::string& error);

// Removes `path`; safe to call from a signal handler.
void remove_file_at_once(const char* path);

}  // namespace updater::platform
