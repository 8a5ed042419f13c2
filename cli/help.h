#pragma once

#include <string>

namespace updater::cli {

// The --help text: commands, options, simulated board options, trace format.
std::string help_text();

// What --help says of a global option.
struct GlobalOption;
std::string option_help(const GlobalOption& option);

// 'engine -h': the engine's usage text and its actions.
std::string engine_help_text();

}  // namespace updater::cli
