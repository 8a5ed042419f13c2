// Several programmers at once: "Update FPGA Code" of the small part (625
// rows) on 1, 2 and 4 simulated boards with --all, each transfer taking real
// time (transfer_us, 100 us by default) as a USB control transfer does. The
// boards run side by side, so 4 boards should take close to the time of 1,
// not 4 times as long.
//
// Usage: bench_gang [microseconds per transfer] [--fast-link]

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <string>
#include <vector>

#include "cli_run.h"
#include "tools/dat_design.h"

namespace {

namespace fs = std::filesystem;

// The run's exit status; its error stream is shown when it failed.
int run_cli(std::vector<std::string> args) {
  const updater::bench::CliRun run = updater::bench::run_cli(std::move(args));
  if (run.status != 0) std::fprintf(stderr, "%s", run.err.c_str());
  return run.status;
}

}  // namespace

int main(int argc, char** argv) {
  const long transfer_us = argc > 1 && argv[1][0] != '-' ? std::atol(argv[1]) : 100;
  const bool fast = argc > 1 && std::strcmp(argv[argc - 1], "--fast-link") == 0;
  const fs::path work = fs::temp_directory_path() / ("bench-gang-" + std::to_string(::getpid()));
  fs::create_directories(work);

  updater::tools::DesignOptions options;
  options.idcode = 0x049011CF;
  const auto design = updater::tools::make_design(options);
  if (!design) {
    std::fprintf(stderr, "%s\n", design.cause().c_str());
    return 1;
  }
  const auto bytes = updater::tools::build_dat(*design);
  const std::string dat = (work / "small.dat").string();
  std::ofstream(dat, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  std::printf("program, small part, %ld us per transfer, %s link mode\n", transfer_us, fast ? "fast" : "standard");
  double one_board = 0;
  bool ok = true;
  for (int boards : {1, 2, 4}) {
    std::vector<std::string> args;
    for (int b = 0; b < boards; ++b)
      args.push_back("--sim=idcode=0x049011CF,transfer_us=" + std::to_string(transfer_us) + ",board=" +
                     (work / ("board" + std::to_string(boards) + "-" + std::to_string(b))).string());
    args.push_back("--all");
    if (fast) args.push_back("--fast-link");
    args.insert(args.end(), {"program", dat});
    const auto t0 = std::chrono::steady_clock::now();
    const int status = run_cli(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (boards == 1) one_board = seconds;
    std::printf("%d board%s  %s  wall %7.2f s  (%.2f x one board)\n", boards, boards == 1 ? " " : "s",
                status == 0 ? "ok  " : "FAIL", seconds, one_board > 0 ? seconds / one_board : 0.0);
    std::fflush(stdout);
    ok = ok && status == 0;
  }
  fs::remove_all(work);
  return ok ? 0 : 1;
}
