// The programmer as OpenOCD's remote_bitbang adapter, in both link modes:
// HID transfers (requests + replies) per 32-bit drscan and per SVF file of
// checked scans, with OpenOCD as the client and the built usb-updater
// serving a simulated board. Each figure is the difference between two
// OpenOCD sessions, one with the work and one without, as the server counts
// its transfers (-v) over a whole session.
//
// Usage: bench_remote_bitbang [DRSCANS]   (default 32 drscans per session)

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tools/openocd_rig.h"

namespace {

using namespace updater;
using namespace std::chrono_literals;

constexpr uint32_t kIdcode = 0x2468'ACE1;
constexpr uint32_t kUsercode = 0x5EED'C0DE;
constexpr auto kTime = 300s;

class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() / ("bench_remote_bitbang_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::string write(const std::string& name, const std::string& text) const {
    std::ofstream((path_ / name).string()) << text;
    return (path_ / name).string();
  }

 private:
  std::filesystem::path path_;
};

struct Session {
  tools::Transfers transfers;
  double seconds = 0;
};

// One OpenOCD session against a fresh server; nullopt when either failed.
std::optional<Session> run_session(const std::string& openocd, const ScratchFolder& folder, bool fast,
                                   const std::vector<std::string>& commands) {
  char board[64];
  std::snprintf(board, sizeof board, "idcode=0x%08X,usercode=0x%08X", kIdcode, kUsercode);
  tools::BitbangServerProcess server({UPDATER_CLI_PROGRAM, board, fast}, folder.path(), 60s);
  if (server.port() == 0) {
    std::fprintf(stderr, "the server did not start:\n%s", server.process().err().c_str());
    return std::nullopt;
  }
  const std::string config = folder.write("programmer.cfg", tools::openocd_config(server.port(), kIdcode));
  const auto started = std::chrono::steady_clock::now();
  const tools::OpenocdRun run = tools::run_openocd(openocd, config, commands, folder.path(), kTime);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // An OpenOCD that never connected leaves the server waiting.
  if (!server.process().wait_for(5s)) server.process().send_signal(SIGTERM);
  server.process().finish(60s);
  const std::optional<tools::Transfers> transfers = tools::server_transfers(server.process().err());
  if (!run.finished || run.exit_status != 0 || !transfers) {
    std::fprintf(stderr, "the session failed:\n%s\n%s", run.output.c_str(), server.process().err().c_str());
    return std::nullopt;
  }
  return Session{*transfers, seconds};
}

int64_t difference(const Session& with, const Session& without) {
  return static_cast<int64_t>(with.transfers.total()) - static_cast<int64_t>(without.transfers.total());
}

}  // namespace

int main(int argc, char** argv) {
  const int drscans = argc > 1 ? std::atoi(argv[1]) : 32;
  if (drscans <= 0) {
    std::fprintf(stderr, "usage: bench_remote_bitbang [DRSCANS]\n");
    return 2;
  }
  const std::string openocd = platform::find_on_path("openocd");
  if (openocd.empty()) {
    std::fprintf(stderr, "openocd is not installed (scripts/install-deps.sh installs it)\n");
    return 1;
  }
  const ScratchFolder folder;
  const std::string svf =
      folder.write("checks.svf", tools::checked_scans_svf({kIdcode, kUsercode, "0123456789ABCDEF0F1E2D3C4B5A6978"}));

  std::vector<std::string> scans{"init", "irscan fpga.tap 0x0f"};
  for (int i = 0; i < drscans; ++i) scans.push_back("drscan fpga.tap 32 0");
  scans.push_back("shutdown");

  std::printf("remote_bitbang through the programmer: HID transfers (requests + replies)\n");
  std::printf("%-9s %12s %16s %12s %14s\n", "mode", "init only", "per drscan 32", "per SVF", "SVF session s");
  for (const bool fast : {false, true}) {
    const auto init = run_session(openocd, folder, fast, {"init", "shutdown"});
    const auto ir_only = run_session(openocd, folder, fast, {"init", "irscan fpga.tap 0x0f", "shutdown"});
    const auto with_scans = run_session(openocd, folder, fast, scans);
    const auto with_svf = run_session(openocd, folder, fast, {"init", "svf -quiet " + svf, "shutdown"});
    if (!init || !ir_only || !with_scans || !with_svf) return 1;
    std::printf("%-9s %12llu %16.1f %12lld %14.2f\n", fast ? "fast" : "standard",
                static_cast<unsigned long long>(init->transfers.total()),
                static_cast<double>(difference(*with_scans, *ir_only)) / drscans,
                static_cast<long long>(difference(*with_svf, *init)), with_svf->seconds);
  }
  return 0;
}
