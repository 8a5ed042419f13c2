/*
 * Runs a simulated programmer board as a USB/IP device from start to exit. The arguments become
 * options, the options make a board, and a server offers that board over TCP, through this
 * machine's own virtual USB bus, or both. The server then runs until a stop signal, an unplug, a
 * detach or a failure ends it, and the board is saved afterwards. Messages go to the error stream;
 * only the help and version texts go to the output stream.
 */
#include "usbip/programmer_command.h"

#include <ostream>

#include "platform/stop_signals.h"
#include "platform/tcp_listener.h"
#include "platform/version.h"
#include "sim/board.h"
#include "usbip/usbip_server.h"
#include "usbip/vhci_bus.h"

namespace updater::usbip {

namespace {

constexpr const char* kProgram = "usbip-programmer";

// The synopsis is printed as it stands, while the help text goes through wrapped and needs no line
// breaks of its own.
struct Option {
  const char* synopsis;
  const char* help;
};

// What --help shows; parse_programmer_arguments reads the same names.
constexpr Option kOptions[] = {
    {"--sim[=OPTIONS]",
     "the simulated board to serve; OPTIONS are comma-separated key=value pairs, as usb-updater's --sim takes "
     "them (below)"},
    {"--listen ADDR", "listen for USB/IP clients on ADDR (an IPv4 or IPv6 address, or localhost; default 127.0.0.1)"},
    {"--port N", "listen on TCP port N (default 3240, USB/IP's own; 0: any free port)"},
    {"--attach",
     "plug the device into this machine's USB through vhci-hcd (root, module vhci-hcd loaded); it then listens only "
     "when --listen or --port is given"},
    {"--help, -h", "show this text"},
    {"--version", "show the version and the git revision it was built from"},
};

// Lines of at most 80 columns, each after `indent` spaces.
std::string wrapped(const std::string& text, std::size_t indent) {
  // Fills each line with as many words as fit, counting the indent and the joining space. At
  // indent 6, a line of 70 characters still takes a word of 3 (6 + 70 + 1 + 3 = 80), but a word of
  // 4 starts the next line. A word too long for any line stands alone, unbroken.
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && indent + line.size() + 1 + word.size() > 80) {
      out += std::string(indent, ' ') + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
  return out;
}

}  // namespace

// Stops at the first bad argument. Help and version are only recorded, so a mistake beside them is
// still reported.
Result<ProgrammerOptions> parse_programmer_arguments(const std::vector<std::string>& args) {
  ProgrammerOptions options;
  // Starts from the loopback address and default port, which hold unless the arguments replace
  // them.
  platform::ListenOptionReader listen(platform::kLoopbackAddress, kDefaultPort);
  bool have_board = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const Result<platform::ListenOptionReader::Taken> taken = listen.take(args, i);
    if (!taken) return taken.status();
    if (*taken == platform::ListenOptionReader::Taken::Yes) {
      // Kept apart from the address and port because run_programmer must tell a default from a
      // request: with --attach, only a request opens the TCP port.
      options.listen_given = true;
      continue;
    }
    if (arg == "--sim" || arg.rfind("--sim=", 0) == 0) {
      if (have_board) return Status::failure("one board per server: give --sim once");
      // The six characters of "--sim=" are cut off. A bare --sim gives the same empty options text
      // as "--sim=".
      options.board = arg == "--sim" ? "" : arg.substr(6);
      have_board = true;
    } else if (arg == "--attach") {
      options.attach = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else {
      return Status::failure("unknown argument '" + arg + "' (see --help)");
    }
  }
  options.listen = listen.options();
  return options;
}

// Builds the option list from kOptions and takes the board options from sim::Board, so neither is
// repeated here.
std::string programmer_usage() {
  std::string text = std::string("Usage: ") + kProgram +
                     " [--sim[=OPTIONS]] [--listen ADDR] [--port N] [--attach]\n"
                     "\n"
                     "Serves a simulated programmer board as a USB device over USB/IP, so that\n"
                     "usb-updater and the window use it through the system's USB and HID stack as\n"
                     "they use a real programmer. Without --attach another machine (or this one)\n"
                     "attaches it with 'usbip attach -r HOST -b 1-1'. Ctrl-C takes the device off\n"
                     "the bus and saves the board folder.\n"
                     "\n"
                     "Options:\n";
  for (const Option& option : kOptions) {
    text += "  " + std::string(option.synopsis) + "\n";
    text += wrapped(option.help, 6);
  }
  text += "\nSimulated board options:\n" + sim::Board::options_help() +
          "\n"
          "Exit status: 0 stopped (Ctrl-C, SIGTERM), the board left the bus, or the host\n"
          "dropped the device; 1 listening, attaching or saving the board failed; 2 bad\n"
          "command line or board options.\n";
  return text;
}

// Returns 2 for bad arguments or a board that cannot be made, and 1 when listening, attaching,
// serving or saving fails.
int run_programmer(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const std::string prefix = std::string(kProgram) + ": ";
  const Result<ProgrammerOptions> parsed = parse_programmer_arguments(args);
  if (!parsed) {
    err << prefix << parsed.cause() << "\n";
    return 2;
  }
  const ProgrammerOptions& options = *parsed;
  if (options.help) {
    out << programmer_usage();
    return 0;
  }
  if (options.version) {
    out << platform::version_text(kProgram);
    return 0;
  }
  // The board holds its folder's lock from here to its save at the end, so
  // no other run changes the folder while the server has it; while another
  // run holds it, the server waits (saying so once), and Ctrl-C ends the wait.
  const platform::StopSignals stop_signals;
  sim::BoardLockWait lock_wait;
  // Flushed at once, because the wait that follows may be long and the user should see its cause.
  lock_wait.on_waiting = [&](const std::string& line) { err << prefix << line << "\n" << std::flush; };
  lock_wait.stop_requested = [] { return platform::StopSignals::requested(); };
  Result<std::unique_ptr<sim::Board>> made = sim::Board::create(options.board, lock_wait);
  if (!made) {
    err << prefix << made.cause() << "\n";
    return 2;
  }
  const std::unique_ptr<sim::Board> board = std::move(*made);

  VhciBus bus;  // outlives the server, which unplugs from it last
  // Declared after the board it refers to, so it is destroyed first. The first callback lets the
  // server notice a stop signal, the second gives its messages the program's prefix.
  UsbipServer server(*board, {[] { return platform::StopSignals::requested(); },
                              [&](const std::string& line) { err << prefix << line << "\n" << std::flush; }});
  const ExportedDevice exported = server.device().exported();
  // Without --attach it listens in any case. "--attach" alone does not, while "--attach --port 0"
  // does both.
  const bool listening = !options.attach || options.listen_given;
  if (listening) {
    if (const Status listened = server.listen(options.listen.address, options.listen.port); !listened) {
      err << prefix << listened.cause() << "\n";
      return 1;
    }
    // The endpoint comes from the listener and not from the options, which hold just 0 when any
    // free port was asked for.
    err << prefix << "listening on " << server.listener().endpoint() << ", bus ID " << exported.busid << "\n";
    if (!server.listener().loopback_only())
      err << prefix << "warning: " << server.listener().endpoint()
          << " can be reached from other machines; whoever attaches the device drives the programmer\n";
  }
  if (options.attach) {
    // The bus is checked first and the device plugged in only if that succeeds; `attached` carries
    // whichever failure came up to the message below.
    Status attached = bus.present();
    if (attached) attached = server.attach(bus);
    if (!attached) {
      err << prefix << attached.cause() << "\n";
      return 1;
    }
    err << prefix << "plugged into " << bus.where() << " of this machine\n";
  }
  // Shows the messages before run takes over, since `err` can be any stream and may buffer.
  err << std::flush;

  // Every way the run can end leads on to the save below, a failure included.
  const ServerEnd end = server.run();
  int status = 0;
  switch (end) {
    case ServerEnd::Stopped:
      err << prefix << "stopped\n";
      break;
    case ServerEnd::Unplugged:
    // The bus or the host ended the session, which counts as a normal end, so the status stays 0.
    case ServerEnd::Detached:
      break;
    case ServerEnd::Failed:
      err << prefix << "failed: " << server.failure() << "\n";
      status = 1;
      break;
  }
  err << prefix << "the board took " << board->requests_seen() << " requests and " << board->replies_fetched()
      << " reply fetches\n";
  // A failed save turns even a clean stop into status 1, as changes to the board folder may then
  // be lost.
  if (const Status saved = board->save(); !saved) {
    err << prefix << "saving the simulated board failed: " << saved.cause() << "\n";
    status = 1;
  }
  return status;
}

}  // namespace updater::usbip
