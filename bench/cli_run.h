#pragma once
// The CLI run in process, as a user runs it, for the benchmarks that time or
// count whole commands.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace updater::bench {

struct CliRun {
  int status = 0;
  std::string err;
};

inline CliRun run_cli(std::vector<std::string> args) {
  args.insert(args.begin(), "usb-updater");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  const int status = updater::cli::run(static_cast<int>(args.size()), argv.data(), out, err, {});
  return {status, err.str()};
}

}  // namespace updater::bench
