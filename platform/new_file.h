#pragma once
// The file calls each system makes its own way: mingw's fopen ignores the
// "x" of "wbx", a special file is opened differently, and removing a file
// from a signal handler needs the system's own safe call.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>

#include "platform/result.h"

namespace updater::platform {

// Creates `path` and opens it for writing in binary mode, only when nothing
// of that name exists; null otherwise, with errno set (EEXIST when
// something does).
std::FILE* create_new_file(const std::string& path);

// True when the existing file `path` may be opened for writing; errno says
// why not.
bool can_write(const std::string& path);

enum class WriteResult { Written, Stopped };

// Writes `bytes` into the existing file `path` in place (a FIFO, a device,
// a file with other names): opened for writing only, never created;
// `truncate` cuts it to what is written. A FIFO that nobody reads yet, or
// one that takes nothing more for now, is waited for, asking
// `stop_requested` (if given) every tenth of a second: true ends the wait,
// with Stopped. `written` tells how many bytes went in, after a failure
// too.
Result<WriteResult> write_existing_file(const std::string& path, std::span<const uint8_t> bytes, bool truncate,
                                        const std::function<bool()>& stop_requested, std::size_t& written);

// Gives the new file `file` the permission bits of the existing file
// `existing`, and its owner and group where this process may give a file
// away (root on Linux), before the new file takes its place. Nothing where
// the system keeps no such bits (Windows).
void take_mode_of(const std::string& existing, std::FILE* file);

// Removes `path`; safe to call from a signal handler.
void remove_file_at_once(const char* path);

}  // namespace updater::platform
