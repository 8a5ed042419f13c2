#pragma once
// Runs the CLI in-process with captured output streams.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace updater::cli::testing {

struct CliResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the CLI in-process on the given streams; returns the exit status.
inline int run_on(std::vector<std::string> args, std::ostream& out, std::ostream& err, Terminal terminal = {}) {
  args.insert(args.begin(), "usb-updater");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return run(static_cast<int>(args.size()), argv.data(), out, err, terminal);
}

inline CliResult run_cli(std::vector<std::string> args, Terminal terminal = {}) {
  std::ostringstream out, err;
  CliResult result;
  result.status = run_on(std::move(args), out, err, terminal);
  result.out = out.str();
  result.err = err.str();
  return result;
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace updater::cli::testing
