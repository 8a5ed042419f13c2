#pragma once
// A Windows program gets its arguments as one command line, which its C
// runtime splits again; this builds that line so that each argument comes
// back as it was, spaces, quotes and backslashes included.

#include <string>
#include <vector>

namespace updater::platform {

std::string windows_command_line(const std::vector<std::string>& args);

}  // namespace updater::platform
