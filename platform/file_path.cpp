/*
 * Turns UTF-8 names into the system's paths and back, and makes the file calls that take such
 * names. The build picks one of two sets of the same functions: on Windows names go through wide
 * text, elsewhere their bytes pass unchanged.
 */
#include "platform/file_path.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <vector>

#include "platform/wide_text.h"
#else
#include <unistd.h>
#endif

namespace updater::platform {

#ifdef _WIN32

std::filesystem::path file_path(std::string_view utf8) { return std::filesystem::path(wide_from_utf8(utf8)); }

std::string utf8_path(const std::filesystem::path& path) { return utf8_from_wide(path.c_str()); }

std::FILE* open_file(const std::string& utf8, const char* mode) {
  return _wfopen(wide_from_utf8(utf8).c_str(), wide_from_utf8(mode).c_str());
}

bool file_readable(const std::string& utf8) { return _waccess(wide_from_utf8(utf8).c_str(), 4) == 0; }

std::string program_folder() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) break;
    // A name that does not fit fills the buffer and n equals its size, so only a smaller n proves
    // it whole: a 300-character path fails with 260 places and fits in 520.
    if (n < name.size()) return utf8_path(std::filesystem::path(name.data()).parent_path());
    name.resize(name.size() * 2);  // cut short: a longer name
  }
  std::error_code ec;
  return utf8_path(std::filesystem::current_path(ec));
}

#else

std::filesystem::path file_path(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8_path(const std::filesystem::path& path) { return path.string(); }

std::FILE* open_file(const std::string& utf8, const char* mode) { return std::fopen(utf8.c_str(), mode); }

bool file_readable(const std::string& utf8) { return ::access(utf8.c_str(), R_OK) == 0; }

std::string program_folder() {
  std::error_code ec;
  // On Linux this link leads to the running executable; if it cannot be read, ec is set and the
  // current folder stands in.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec).string() : exe.parent_path().string();
}

#endif

}  // namespace updater::platform
