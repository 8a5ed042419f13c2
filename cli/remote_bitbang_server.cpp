#include "cli/remote_bitbang_server.h"

#include <optional>

#include "app/mainform.h"
#include "bitbang/bitbang_server.h"
#include "bitbang/link_pins.h"
#include "bitbang/remote_bitbang.h"
#include "cli/arguments.h"
#include "cli/console.h"

namespace updater::cli {

namespace {

constexpr const char* kOperation = "the remote-bitbang server";

std::optional<uint16_t> port_number(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// The line that says how the session ended, and what the outcome line says.
ServerOutcome report_end(const SessionResult& r, TMainForm& form, ConsoleView& console) {
  const std::string client = r.client.empty() ? "" : " the client at " + r.client;
  switch (r.end) {
    case SessionEnd::ClientQuit:
      console.message("remote-bitbang:" + client + " quit");
      return {};
    case SessionEnd::ClientClosed:
      console.message("remote-bitbang:" + client + " closed the connection");
      return {};
    case SessionEnd::Stopped:
      console.message(r.client.empty() ? std::string("remote-bitbang: stopped on request; no client had connected")
                                       : "remote-bitbang: stopped on request; closed the connection to" + client);
      form.stopped(r.client.empty() ? "no client connected, the JTAG pins were not changed"
                                    : "the JTAG pins stay as the client left them");
      return {true, ""};
    case SessionEnd::ProgrammerLost: {
      console.error("remote-bitbang: the programmer did not answer; closed the connection to" + client);
      std::string failure = "the programmer did not answer";
      if (const std::optional<LinkFailure>& f = form.link.failure()) failure += " (" + describe(*f) + ")";
      return {false, failure};
    }
    case SessionEnd::Refused: {
      const std::string why = "sent " + r.detail + ", which is no remote_bitbang command";
      console.error("remote-bitbang: closed the connection to" + client + ": it " + why);
      return {false, "the client " + why};
    }
    case SessionEnd::ConnectionFailed:
      if (r.client.empty()) {
        console.error("remote-bitbang: waiting for a client failed: " + r.detail);
        return {false, "waiting for a client failed: " + r.detail};
      }
      console.error("remote-bitbang: the connection to" + client + " broke: " + r.detail);
      return {false, "the connection to the client broke: " + r.detail};
  }
  return {false, "unknown end of the session"};
}

}  // namespace

bool parse_server_options(const std::vector<std::string>& args, ServerOptions& options, std::string& error) {
  options = {kRemoteBitbangDefaultAddress, kRemoteBitbangDefaultPort};
  bool have_address = false, have_port = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (auto v = option_value(args, i, "--listen", error)) {
      if (!error.empty()) return false;
      if (have_address) {
        error = "option --listen given twice";
        return false;
      }
      if (!is_listen_address(*v)) {
        error = "--listen takes an IPv4 or IPv6 address or 'localhost', not '" + *v + "'";
        return false;
      }
      options.address = *v;
      have_address = true;
    } else if (auto p = option_value(args, i, "--port", error)) {
      if (!error.empty()) return false;
      if (have_port) {
        error = "option --port given twice";
        return false;
      }
      const std::optional<uint16_t> port = port_number(*p);
      if (!port) {
        error = "--port takes a number from 0 to 65535, not '" + *p + "'";
        return false;
      }
      options.port = *port;
      have_port = true;
    } else {
      error = "unexpected argument '" + args[i] + "'";
      return false;
    }
  }
  return true;
}

ServerOutcome run_remote_bitbang_server(TMainForm& form, ConsoleView& console, const ServerOptions& options) {
  BitbangListener listener;
  std::string error;
  if (!listener.open(options.address, options.port, error)) {
    console.error("remote-bitbang: " + error);
    return {false, error};
  }
  // Shown with -q too: with --port 0 it is the only way to learn the port.
  console.error("remote-bitbang: listening on " + listener.endpoint());
  if (!listener.loopback_only())
    console.error("remote-bitbang: warning: " + listener.endpoint() +
                  " can be reached from other machines; whoever connects drives the JTAG pins");

  std::optional<ServerOutcome> outcome;
  form.run_operation(kOperation, [&] {
    LinkPins pins(form.link);
    RemoteBitbang protocol(pins, form.link.lastval);
    const ServerHooks hooks{[&] { return form.stop_requested(); }, [&] { return form.link.failed(); },
                            [&](std::string_view line) { console.message(line); }, {}};
    outcome = report_end(serve_one_client(listener, protocol, hooks), form, console);
    return !outcome->stopped && outcome->failure.empty();
  });
  // The operation did not begin: a stop came first, or another operation runs.
  if (!outcome) return form.stop_state().empty() ? ServerOutcome{false, "the programmer is busy"} : ServerOutcome{true, ""};
  return *outcome;
}

}  // namespace updater::cli
