#pragma once
// A file made new, never one that exists: mingw's fopen ignores the "x" of
// "wbx", so the exclusive creation is a call of each system's own.

#include <cstdio>
#include <string>

namespace updater::platform {

// Creates `path` and opens it for writing in binary mode, only when nothing
// of that name exists; null otherwise, with errno set (EEXIST when
// something does).
std::FILE* create_new_file(const std::string& path);

}  // namespace updater::platform
