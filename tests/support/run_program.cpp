#include "support/run_program.h"

#include <unistd.h>

#include <filesystem>

#include "tools/child_process.h"

extern char** environ;

namespace updater::testing {

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

ProgramRun run_program(std::vector<std::string> args, std::vector<std::string> environment) {
  // The output goes to files, so a program that writes much cannot block on
  // a full pipe while this process waits for it.
  static int runs = 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("run_program_" + std::to_string(::getpid()) + "_" + std::to_string(runs++));
  std::filesystem::create_directories(dir);
  ProgramRun run;
  {
    tools::ChildProcess child(std::move(args), dir, "run", std::move(environment));
    child.wait();
    run.exit_status = child.exit_status();
    run.signal = child.end_signal();
    run.out = child.out();
    run.err = child.err();
  }
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace updater::testing
