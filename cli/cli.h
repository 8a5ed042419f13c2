#pragma once
// The command-line face over the window model: one invocation chooses files
// and runs actions of the same TMainForm the window shows, and prints what
// the window would show.

#include <iosfwd>

#include "cli/exit_codes.h"
#include "cli/terminal.h"

namespace updater::cli {

// Runs one invocation on the process's standard streams; returns the exit
// status.
int run(int argc, char** argv);

// Runs one invocation with log lines going to `out` and status, progress and
// error messages to `err`.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, Terminal terminal = {});

// Runs one invocation in a console window of its own, which closes when the
// program ends (usb-updater.exe double-clicked in Explorer): without a
// command it shows the help and says where the window is, and whatever it
// did it waits for Enter from `in` before it returns, so what it printed
// can be read.
int run_in_own_console(int argc, char** argv, std::ostream& out, std::ostream& err, std::istream& in,
                       Terminal terminal = {});

}  // namespace updater::cli
