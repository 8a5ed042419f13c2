#pragma once
// The udev rule that lets the logged-in user open the programmer's hidraw
// nodes on Linux: its name, where udev reads rules, where a copy of it is
// found beside the program, and the command that installs it. What the
// window tells a user without a programmer is built from these.

#include <optional>
#include <string>
#include <vector>

namespace updater::platform {

inline constexpr const char* kUdevRuleName = "70-usb-jtag-spi-updater.rules";
// Where an installed rule goes when it is copied by hand.
inline constexpr const char* kUdevLocalRules = "/etc/udev/rules.d";

// The folders udev reads rules from.
std::vector<std::string> udev_rule_folders();

struct UdevRule {
  std::string path;
  bool installed = false;  // in a folder udev reads; otherwise a copy to install
};

// The rule in one of `udev_folders`, or else a copy that came with the
// program in `program_folder`: under the installation prefix
// (PREFIX/lib/udev/rules.d, the program being in PREFIX/bin) or in the
// source folder a build folder inside it was made from (udev/).
std::optional<UdevRule> find_udev_rule(const std::string& program_folder,
                                       const std::vector<std::string>& udev_folders = udev_rule_folders());

// One command line that installs the rule at `path` and applies it to the
// devices already plugged in.
std::string udev_install_command(const std::string& path);

}  // namespace updater::platform
