#pragma once
// The bash completion script, made from the tables the command line is
// parsed with, so that it offers what the parser takes.

#include <string>

#include "platform/result.h"

namespace updater::cli {

// `script_template` with its fields filled in from the option and command
// tables: @COMMANDS@, @GLOBAL_OPTIONS@, @VALUE_OPTIONS@, @FILE_OPTIONS@,
// @SIM_OPTION@, @SIM_KEYS@, @COMMAND_OPTIONS@, @FILE_COMMANDS@ and
// @ENGINE_WORDS@. Fails with a message for a field it does not know.
Result<std::string> completion_script(const std::string& script_template);

}  // namespace updater::cli
