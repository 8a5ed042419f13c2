/*
 * Turns the command's arguments into a listening address and serves one remote_bitbang client on
 * it, driving the JTAG pins of the session's cable. The socket is opened first; only then does the
 * session run the operation, in which the pins, the protocol on top of them and the listener are
 * handed to the serving call. How that call ended is turned into console lines and a true or false
 * for the operation, with the cause left in the session's reporter.
 */
#include "cli/remote_bitbang_server.h"


#include "app/programmer_session.h"
#include "bitbang/bitbang_server.h"
#include "bitbang/link_pins.h"
#include "bitbang/remote_bitbang.h"
#include "cli/console.h"

namespace updater::cli {

namespace {

// Names the operation both when the port cannot be opened and when the session runs it, so the two
// outcomes read alike.
constexpr const char* kOperation = "the remote-bitbang server";

// Says how the session ended; false when that is a failure or a stop, whose
// cause or state goes to `reporter` for the operation's outcome.
bool report_end(const SessionResult& r, platform::Reporter& reporter, ConsoleView& console) {
  // Starts with a space so that it can follow "remote-bitbang:" or "to" directly, and vanishes
  // without a double space when no client had connected.
  const std::string client = r.client.empty() ? "" : " the client at " + r.client;
  switch (r.end) {
    case SessionEnd::ClientQuit:
      console.message("remote-bitbang:" + client + " quit");
      return true;
    case SessionEnd::ClientClosed:
      console.message("remote-bitbang:" + client + " closed the connection");
      return true;
    case SessionEnd::Stopped:
      console.message(r.client.empty() ? std::string("remote-bitbang: stopped on request; no client had connected")
                                       : "remote-bitbang: stopped on request; closed the connection to" + client);
      reporter.stopped(r.client.empty() ? "no client connected, the JTAG pins were not changed"
                                        : "the JTAG pins stay as the client left them");
      return false;
    case SessionEnd::ProgrammerLost:
      // The operation names the transfer that failed.
      console.error("remote-bitbang: the programmer did not answer; closed the connection to" + client);
      return false;
    // The text in `why` has no subject, so that it fits after "it" on the console and after "the
    // client" in the outcome.
    case SessionEnd::Refused: {
      const std::string why = "sent " + r.detail + ", which is no remote_bitbang command";
      console.error("remote-bitbang: closed the connection to" + client + ": it " + why);
      reporter.failure("the client " + why);
      return false;
    }
    case SessionEnd::ConnectionFailed:
      if (r.client.empty()) {
        console.error("remote-bitbang: waiting for a client failed: " + r.detail);
        reporter.failure("waiting for a client failed: " + r.detail);
        return false;
      }
      console.error("remote-bitbang: the connection to" + client + " broke: " + r.detail);
      reporter.failure("the connection to the client broke: " + r.detail);
      return false;
  }
  // Each case above returns, so only an end without a case gets here; it counts as a failure.
  reporter.failure("unknown end of the session");
  return false;
}

}  // namespace

Result<ServerOptions> parse_server_options(const std::vector<std::string>& args) {
  platform::ListenOptionReader reader(kRemoteBitbangDefaultAddress, kRemoteBitbangDefaultPort);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Result<platform::ListenOptionReader::Taken> taken = reader.take(args, i);
    if (!taken) return taken.status();
    // A refused value has already returned its own message above; this is for an argument that is
    // none of the reader's options.
    if (*taken == platform::ListenOptionReader::Taken::No) return Status::failure("unexpected argument '" + args[i] + "'");
  }
  return reader.options();
}

Outcome run_remote_bitbang_server(ProgrammerSession& session, ConsoleView& console, const ServerOptions& options) {
  // Declared outside the operation so that a port that cannot be opened fails before the operation
  // begins.
  TcpListener listener;
  if (const Status opened = listener.open(options.address, options.port); !opened) {
    console.error("remote-bitbang: " + opened.cause());
    return Outcome::failure(kOperation, opened.cause());
  }
  return session.run_operation(kOperation, [&] {
    // Told once the operation runs, so that a stop after this line finds
    // the server waiting for its client. Shown with -q too: with --port 0
    // it is the only way to learn the port.
    console.error("remote-bitbang: listening on " + listener.endpoint());
    if (!listener.loopback_only())
      console.error("remote-bitbang: warning: " + listener.endpoint() +
                    " can be reached from other machines; whoever connects drives the JTAG pins");
    ProgrammerLink& link = session.link();
    platform::Reporter& reporter = session.reporter();
    LinkPins pins(session.cable());
    RemoteBitbang protocol(pins, session.cable().pins());
    // The hooks refer to the link, reporter and console by reference, so they must not be kept
    // beyond this operation.
    const ServerHooks hooks{[&] { return reporter.stop_requested(); }, [&] { return link.failed(); },
                            [&](std::string_view line) { console.message(line); }, {}};
    return report_end(serve_one_client(listener, protocol, hooks), reporter, console);
  });
}

}  // namespace updater::cli
