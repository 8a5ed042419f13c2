/*
 * Searches for the rule file first in the given udev folders, then at two places relative to the
 * program's folder, and builds the command that installs a copy. The file system is only read
 * here, and the command is returned as text, not run.
 */
#include "platform/udev_rule.h"

#include <filesystem>
#include <system_error>

namespace updater::platform {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  // With an error_code, a path that is missing or cannot be examined counts as no file instead of
  // throwing.
  return fs::is_regular_file(path, ec);
}

// A path the user can paste into a shell as it is.
std::string shell_quoted(const std::string& text) {
  if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
      std::string::npos)
    return text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes them, adds an escaped
  // quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<std::string> udev_rule_folders() {
  return {kUdevLocalRules, "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

std::optional<UdevRule> find_udev_rule(const std::string& program_folder,
                                       const std::vector<std::string>& udev_folders) {
  // The order of the folders decides which match wins, and an installed rule wins over a copy
  // beside the program.
  for (const std::string& folder : udev_folders)
    if (const fs::path path = fs::path(folder) / kUdevRuleName; is_file(path)) return UdevRule{path.string(), true};
  if (program_folder.empty()) return std::nullopt;
  const fs::path program(program_folder);
  // For /src/build/bin these are /src/build/lib/udev/rules.d and /src/udev. The folder must come
  // without a trailing slash, because parent_path would then remove only the slash.
  for (const fs::path& candidate :
       {program.parent_path() / "lib" / "udev" / "rules.d" / kUdevRuleName,
        program.parent_path().parent_path() / "udev" / kUdevRuleName}) {
    if (!is_file(candidate)) continue;
    std::error_code ec;
    const fs::path clean = fs::weakly_canonical(candidate, ec);
    return UdevRule{(ec ? candidate : clean).string(), false};
  }
  return std::nullopt;
}

std::string udev_install_command(const std::string& path) {
  return "sudo cp " + shell_quoted(path) + " " + kUdevLocalRules +
         "/ && sudo udevadm control --reload-rules && sudo udevadm trigger";
}

}  // namespace updater::platform
