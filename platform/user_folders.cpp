/*
 * Finds the user's home folder in the environment and tells whether a folder is one of the
 * system's or lies inside one. The test compares text: both paths are brought into one form, then
 * the system folder is looked for as a prefix. lexically_normal resolves "." and ".." without
 * following symbolic links.
 */
#include "platform/user_folders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/file_path.h"

namespace updater::platform {

namespace {

std::string environment(const char* name) {
  // getenv gives null for an unset name, and a std::string must not be made from null.
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The system's folders, each without a trailing separator.
std::vector<std::string> system_folders() {
#ifdef _WIN32
  std::vector<std::string> folders;
  // An empty entry would be a prefix of every path that begins with a separator.
  for (const char* name : {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"})
    if (std::string folder = environment(name); !folder.empty()) folders.push_back(folder);
  return folders;
#else
  return {"/usr", "/bin", "/sbin", "/lib", "/lib64", "/opt", "/snap"};
#endif
}

// Windows names a folder in any case, with either separator.
std::string comparable(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
#endif
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

}  // namespace

std::string home_folder() {
#ifdef _WIN32
  return environment("USERPROFILE");
#else
  return environment("HOME");
#endif
}

bool is_system_folder(const std::string& folder) {
  const std::string path = comparable(utf8_path(file_path(folder).lexically_normal()));
  const std::vector<std::string> systems = system_folders();
  return std::any_of(systems.begin(), systems.end(), [&](const std::string& system) {
    const std::string top = comparable(system);
    // The separator check keeps "/usrdata" out of "/usr", while "/usr/bin" has '/' at index 4 and
    // counts.
    return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 &&
                           (path[top.size()] == '/' || path[top.size()] == '\\'));
  });
}

}  // namespace updater::platform
