#pragma once
// File names are UTF-8 throughout the program, as the command line and the
// open dialog give them. The C++ library's file calls take a
// std::filesystem::path, which on Windows is made from a narrow string
// through the C runtime's locale, not UTF-8, and the C runtime's narrow calls
// (fopen, _access) go through the system's ANSI code page: "café.dat" would
// not be found. So every path the program hands to the system is made here,
// as the system's wide form on Windows.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace updater::platform {

// The path of the file named `utf8`.
std::filesystem::path file_path(std::string_view utf8);
// A path's name in UTF-8, for messages and for the calls that take a name.
std::string utf8_path(const std::filesystem::path& path);

// The folder that holds the running program, in UTF-8; the current folder
// when the system does not tell.
std::string program_folder();

// fopen of the file named `utf8`.
std::FILE* open_file(const std::string& utf8, const char* mode);
// True when the file named `utf8` may be read (access with R_OK).
bool file_readable(const std::string& utf8);

}  // namespace updater::platform
