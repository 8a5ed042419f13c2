#pragma once
// The programmer as OpenOCD's adapter, for the tests and the benchmark: the
// built usb-updater serving remote_bitbang on a simulated board, and OpenOCD
// connected to it, each a child process with a bounded time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace updater::tools {

// "usb-updater -v [--fast-link] --sim=BOARD remote-bitbang --port 0", and
// the port it listens on.
class BitbangServerProcess {
 public:
  struct Options {
    std::string program;  // the usb-updater binary
    std::string board;    // the --sim option text
    bool fast_link = false;
  };
  // Starts the server and waits up to `timeout` for its listening line.
  BitbangServerProcess(const Options& options, const std::filesystem::path& folder,
                       std::chrono::milliseconds timeout);

  // 0 when the server did not say where it listens in time.
  uint16_t port() const { return port_; }
  platform::ChildProcess& process() { return *process_; }

 private:
  std::unique_ptr<platform::ChildProcess> process_;
  uint16_t port_ = 0;
};

// The port of "remote-bitbang: listening on ADDR:PORT" in `err`; 0 without one.
uint16_t listening_port(const std::string& err);

struct Transfers {
  uint64_t requests = 0;
  uint64_t replies = 0;
  uint64_t total() const { return requests + replies; }
};
// The server's transfers, from the line -v prints at the end of its operation.
std::optional<Transfers> server_transfers(const std::string& err);

// The tap of the FPGA, as the configuration declares it.
inline constexpr const char* kOpenocdTap = "fpga.tap";

// The OpenOCD configuration for the programmer on `port` at 127.0.0.1, with
// the FPGA's tap expecting `idcode`.
std::string openocd_config(uint16_t port, uint32_t idcode);

// An SVF file of checked scans for the simulated FPGA: its IR capture, the
// IDCODE and the USERCODE read with TDO and MASK, a byte through BYPASS, the
// UROW (instructions 0xA7, 0xA8) written and read back, and RUNTEST waits
// in clocks and in seconds.
struct SvfChecks {
  uint32_t idcode = 0;    // expected
  uint32_t usercode = 0;  // expected
  std::string urow_hex;   // 32 hex digits, as SVF writes them: the last bit shifted first
};
std::string checked_scans_svf(const SvfChecks& checks);

struct OpenocdRun {
  bool finished = false;  // false: killed at the end of its time
  int exit_status = -1;
  std::string output;  // what it wrote, standard error after standard output
};

// Runs OpenOCD with the configuration file and then each of `commands` as a
// -c option, for at most `timeout`.
OpenocdRun run_openocd(const std::string& openocd, const std::string& config_path,
                       const std::vector<std::string>& commands, const std::filesystem::path& folder,
                       std::chrono::milliseconds timeout);

}  // namespace updater::tools
