#pragma once
// The remote-bitbang command: the programmer as an OpenOCD adapter. It
// listens for one remote_bitbang client and serves it as one programmer
// operation of the window model, until the client quits or disconnects, a
// stop is requested, or the programmer stops answering.

#include <cstdint>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "platform/listen_options.h"
#include "platform/result.h"

namespace updater {
class ProgrammerSession;
}

namespace updater::cli {

class ConsoleView;

// Where to listen; loopback by default.
using ServerOptions = platform::ListenOptions;

// Reads "--listen ADDR", "--port N" (or "--listen=ADDR", "--port=N");
// fails with a message for anything else.
Result<ServerOptions> parse_server_options(const std::vector<std::string>& args);

// Serves one client as one operation of the session, holding the
// programmer until the client leaves, a stop is asked for or the
// programmer stops answering.
Outcome run_remote_bitbang_server(ProgrammerSession& session, ConsoleView& console, const ServerOptions& options);

}  // namespace updater::cli
