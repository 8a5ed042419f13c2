#pragma once
// The command-line face over the window model: one invocation chooses files
// and runs actions of the same TMainForm the window shows, and prints what
// the window would show.

#include <iosfwd>

namespace updater::cli {

// What the output streams are attached to. On a terminal the CLI draws a
// live last line and a progress bar; elsewhere it prints final lines only.
struct Terminal {
  bool out = false;  // the output stream is a terminal
  bool err = false;  // the error stream is a terminal
  int columns = 80;
};

// Runs one invocation on the process's standard streams; returns the exit
// status.
int run(int argc, char** argv);

// Runs one invocation with log lines going to `out` and status, progress and
// error messages to `err`.
int run(int argc, char** argv, std::ostream& out, std::ostream& err, Terminal terminal = {});

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed or could not run
inline constexpr int kExitUsage = 2;   // bad command line, bad --sim options, trace file, several programmers
inline constexpr int kExitStopped = 130;  // stopped on request (SIGINT, SIGTERM), as a shell reports Ctrl-C

}  // namespace updater::cli
