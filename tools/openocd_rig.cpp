/*
 * Runs the two ends of a remote bit-bang JTAG link as child processes and builds the text they
 * need. The server is started on port 0, and its standard error is searched for the port it
 * reports. That port goes into the OpenOCD configuration, and the SVF scans run over the tap
 * declared there. The server's log later yields the transfer counts.
 */
#include "tools/openocd_rig.h"

#include <cstdio>
#include <regex>
#include <thread>

namespace updater::tools {

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(10);
}

BitbangServerProcess::BitbangServerProcess(const Options& options, const std::filesystem::path& folder,
                                           std::chrono::milliseconds timeout) {
  // -v is needed for server_transfers(), which looks for a line printed only with it.
  std::vector<std::string> args{options.program, "-v", "--sim=" + options.board};
  if (options.fast_link) args.push_back("--fast-link");
  args.insert(args.end(), {"remote-bitbang", "--port", "0"});
  process_ = std::make_unique<platform::ChildProcess>(args, folder, "server");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while ((port_ = listening_port(process_->err())) == 0) {
    // Leaves port_ at 0 when the server exits early or time runs out. The constructor does not
    // throw for this, so callers must check port() before using it; the process object remains
    // available for its output.
    if (!process_->running() || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kPollInterval);
  }
}

uint16_t listening_port(const std::string& err) {
  static const std::regex line(R"(remote-bitbang: listening on \S+:(\d+)\n)");
  std::smatch m;
  if (!std::regex_search(err, m, line)) return 0;
  const unsigned long port = std::stoul(m[1].str());
  return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

std::optional<Transfers> server_transfers(const std::string& err) {
  static const std::regex line(R"(usb-updater: the remote-bitbang server: (\d+) requests, (\d+) replies)");
  std::smatch m;
  // No match means the line has not been printed yet, so the log should be read after the server's
  // operation has ended.
  if (!std::regex_search(err, m, line)) return std::nullopt;
  return Transfers{std::stoull(m[1].str()), std::stoull(m[2].str())};
}

std::string openocd_config(uint16_t port, uint32_t idcode) {
  char expected[16];
  std::snprintf(expected, sizeof expected, "0x%08X", idcode);
  return "adapter driver remote_bitbang\n"
         "remote_bitbang host 127.0.0.1\n"
         "remote_bitbang port " +
         std::to_string(port) +
         "\n"
         "transport select jtag\n"
         "reset_config none\n"
         "jtag newtap fpga tap -irlen 8 -ircapture 0x01 -irmask 0x03 -expected-id " +
         expected + "\n";
}

std::string checked_scans_svf(const SvfChecks& c) {
  // SVF takes bare hex digits, without the 0x that the OpenOCD configuration uses. Padding to
  // eight digits fills the 32-bit scan.
  char idcode[16], usercode[16];
  std::snprintf(idcode, sizeof idcode, "%08X", c.idcode);
  std::snprintf(usercode, sizeof usercode, "%08X", c.usercode);
  // In the BYPASS check, A5 behind one captured 0 bit is 0x14A; eight clocks return its low byte,
  // 4A. The UROW text is inserted unchanged on both the write and the read, so it must have
  // exactly the 32 digits of a 128-bit scan.
  return "! checked scans on the simulated FPGA\n"
         "ENDIR IDLE;\n"
         "ENDDR IDLE;\n"
         "STATE RESET;\n"
         "STATE IDLE;\n"
         "SIR 8 TDI (0F) TDO (01) MASK (03);\n"
         "SDR 32 TDI (00000000) TDO (" +
         std::string(idcode) +
         ") MASK (FFFFFFFF);\n"
         "SIR 8 TDI (0E);\n"
         "SDR 32 TDI (00000000) TDO (" +
         usercode +
         ") MASK (FFFFFFFF);\n"
         "! BYPASS: one bit, captured 0, so the byte comes back one place up\n"
         "SIR 8 TDI (FF);\n"
         "SDR 8 TDI (A5) TDO (4A) MASK (FF);\n"
         "! UROW: program, then read back\n"
         "SIR 8 TDI (A7);\n"
         "SDR 128 TDI (" +
         c.urow_hex +
         ");\n"
         "RUNTEST 10 TCK;\n"
         "SIR 8 TDI (A8);\n"
         "SDR 128 TDI (" +
         std::string(32, '0') + ") TDO (" + c.urow_hex + ") MASK (" + std::string(32, 'F') +
         ");\n"
         "RUNTEST 1.0E-03 SEC;\n"
         "STATE RESET;\n";
}

OpenocdRun run_openocd(const std::string& openocd, const std::string& config_path,
                       const std::vector<std::string>& commands, const std::filesystem::path& folder,
                       std::chrono::milliseconds timeout) {
  std::vector<std::string> args{openocd, "-f", config_path};
  for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
  platform::ChildProcess process(args, folder, "openocd");
  OpenocdRun run;
  // Has to come before the reads below, since the exit status and the full output exist only once
  // the process has ended.
  run.finished = process.finish(timeout);
  run.exit_status = process.exit_status();
  run.output = process.out() + process.err();
  return run;
}

}  // namespace updater::tools
