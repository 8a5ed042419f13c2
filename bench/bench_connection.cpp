// What a short command costs with its connection, in both link modes: the
// HID transfers of `usb-updater [--fast-link] --sim idcode` as --trace
// records them, split into the connection (the version request, the pins,
// and in fast mode the self-check) and the read itself (as -v counts it).
// The connection is the same for every command, so it is also what a
// remote-bitbang run adds to the transfers of its OpenOCD session.
//
// Usage: bench_connection

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

using updater::bench::run_cli;

uint64_t lines_of(const fs::path& file) {
  std::ifstream in(file);
  uint64_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

int main() {
  const fs::path trace = fs::temp_directory_path() / ("bench-connection-" + std::to_string(::getpid()) + ".trace");
  std::printf("usb-updater --sim idcode: HID transfers (requests + replies)\n");
  std::printf("%-9s %8s %12s %8s\n", "mode", "whole", "connection", "read");
  bool ok = true;
  for (const bool fast : {false, true}) {
    std::vector<std::string> args = {"-v", "--sim", "--trace", trace.string()};
    if (fast) args.push_back("--fast-link");
    args.push_back("idcode");
    const updater::bench::CliRun run = run_cli(args);
    std::smatch m;
    static const std::regex job(R"(Read JTAG ID Code: (\d+) requests, (\d+) replies)");
    const bool fast_on = !fast || run.err.find(", fast link") != std::string::npos;
    if (run.status != 0 || !std::regex_search(run.err, m, job) || !fast_on) {
      std::fprintf(stderr, "the run failed or stayed in standard mode:\n%s", run.err.c_str());
      ok = false;
      continue;
    }
    const uint64_t whole = lines_of(trace);
    const uint64_t read = std::stoull(m[1].str()) + std::stoull(m[2].str());
    std::printf("%-9s %8llu %12llu %8llu\n", fast ? "fast" : "standard", (unsigned long long)whole,
                (unsigned long long)(whole - read), (unsigned long long)read);
  }
  fs::remove(trace);
  return ok ? 0 : 1;
}
