#pragma once
// Runs a program in a child process, as a user or a shell would, and catches
// what it writes.

#include <string>
#include <vector>

namespace updater::testing {

struct ProgramRun {
  int exit_status = -1;  // -1 when it did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// The test process's own environment, one "NAME=VALUE" per entry.
std::vector<std::string> current_environment();

// Runs the program at args[0] with `args` and `environment`, and waits for
// it. A program that aborts leaves no core file behind.
ProgramRun run_program(std::vector<std::string> args, std::vector<std::string> environment);

}  // namespace updater::testing
