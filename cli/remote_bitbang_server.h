#pragma once
// The remote-bitbang command: the programmer as an OpenOCD adapter. It
// listens for one remote_bitbang client and serves it as one programmer
// operation of the window model, until the client quits or disconnects, a
// stop is requested, or the programmer stops answering.

#include <cstdint>
#include <string>
#include <vector>

namespace updater {
class TMainForm;
}

namespace updater::cli {

class ConsoleView;

struct ServerOptions {
  std::string address;  // where to listen; loopback by default
  uint16_t port = 0;    // 0: any free port
};

// Reads "--listen ADDR", "--port N" (or "--listen=ADDR", "--port=N");
// false with a message for anything else.
bool parse_server_options(const std::vector<std::string>& args, ServerOptions& options, std::string& error);

// How the server's run ended, for the outcome line.
struct ServerOutcome {
  bool stopped = false;
  std::string failure;  // empty: it ended as the client wanted
};

ServerOutcome run_remote_bitbang_server(TMainForm& form, ConsoleView& console, const ServerOptions& options);

}  // namespace updater::cli
