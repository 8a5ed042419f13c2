#pragma once
// Why a file could not be opened, in the same words on every system.

#include <string>

namespace updater::platform {

// The reason for the failed opening of `path`, from errno just after it:
// its system text, except that a directory is named as one everywhere
// (Windows reports it as a denied access).
std::string open_failure_text(const std::string& path);

}  // namespace updater::platform
