#include "support/run_program.h"

#include "support/files.h"
#include "platform/child_process.h"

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
  const TempFolder folder;
  platform::ChildProcess child(std::move(args), folder.path(), "run", std::move(environment));
  child.wait();
  ProgramRun run;
  run.exit_status = child.exit_status();
  run.signal = child.end_signal();
  run.out = child.out();
  run.err = child.err();
  return run;
}

}  // namespace updater::testing
