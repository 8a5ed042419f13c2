#pragma once
// The bash completion script, made from the tables the command line is
// parsed with, so that it offers what the parser takes.

#include <string>

namespace updater::cli {

// `script_template` with its fields filled in from the option and command
// tables: @COMMANDS@, @GLOBAL_OPTIONS@, @VALUE_OPTIONS@, @FILE_OPTIONS@,
// @SIM_OPTION@, @SIM_KEYS@, @COMMAND_OPTIONS@, @FILE_COMMANDS@ and
// @ENGINE_WORDS@. False with a message in `error` for a field it does not
// know.
bool completion_script(const std::string& script_template, std::string& script, std::string& error);

}  // namespace updater::cli
