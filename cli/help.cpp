#include "cli/help.h"

#include <sstream>

#include "bitbang/bitbang_server.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "sim/board.h"

namespace updater::cli {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kSynopsisWidth = 26;
constexpr std::size_t kOptionWidth = 18;

// "  name   summary", the summary starting in column `indent` and wrapped
// under itself; after a name too long for its column, the summary starts
// on the next line.
std::string entry(const std::string& name, const std::string& summary, std::size_t indent) {
  std::string text = "  " + name;
  std::size_t column = text.size();
  if (column >= indent) {
    text += "\n";
    column = 0;
  }
  text.append(indent - column, ' ');
  column = indent;
  std::istringstream words(summary);
  std::string word;
  bool first = true;
  while (words >> word) {
    if (!first && column + 1 + word.size() > kWidth) {
      text += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
    first = false;
  }
  return text + "\n";
}

std::string command_entry(const std::string& synopsis, const std::string& summary) {
  return entry(synopsis, summary, 2 + kSynopsisWidth + 1);
}

std::string option_entry(const std::string& option, const std::string& summary) {
  return entry(option, summary, 2 + kOptionWidth + 1);
}

// The commands --all runs, as "program, verify, ...".
std::string several_programmer_commands() {
  std::string names;
  for (const Command& command : commands())
    if (command.on_several_programmers) names += (names.empty() ? "" : ", ") + std::string(command.name);
  return names;
}

// The engine's actions, wrapped, those that erase or write marked with '*'.
std::string engine_actions() {
  std::string text;
  std::size_t column = 0;
  for (std::size_t i = 0; i < engine::action_names().size(); ++i) {
    std::string name = engine::action_names()[i];
    if (!engine::is_reading_action(static_cast<uint8_t>(i + 1))) name += '*';
    if (column + 1 + name.size() > kWidth) {
      text += "\n";
      column = 0;
    }
    text += (column == 0 ? "  " : " ") + name;
    column += (column == 0 ? 2 : 1) + name.size();
  }
  return text + "\n";
}

}  // namespace

std::string engine_help_text() {
  std::string usage;
  for (const char* line : engine::usage_lines())
    for (const char* c = line; *c; ++c)
      if (*c != '\r') usage += *c;
  return usage +
         "\n"
         "Actions (-a<action>; '*' marks those that erase or write):\n" +
         engine_actions() +
         "\n"
         "The engine reads an argument that begins with '-' or '/' as an option, so give the\n"
         "DAT file as a relative path. Example: usb-updater engine -aprogram top.dat\n";
}

std::string help_text() {
  std::ostringstream out;
  out << "Usage: usb-updater [-q|-v] [--sim[=OPTIONS]] [--trace FILE|-] [--device PATH|SERIAL]...\n"
         "                   [--all] [--fast-link] COMMAND [ARGS]\n"
         "\n"
         "Drives the USB JTAG/SPI programmer: the same operations as the window.\n"
         "Standard output carries exactly the log lines the window shows; standard error\n"
         "carries the status texts, progress, the programmer used and, as its last line,\n"
         "the outcome of the command:\n"
         "  usb-updater: spi-write image.spi: 1835008 bytes written to sim:0.0: success\n"
         "  usb-updater: program top.dat on sim:0.0: failed: REASON   (or: stopped)\n"
         "\n"
         "Commands:\n";
  for (const Command& command : commands()) out << command_entry(command.synopsis, command.summary);
  out << command_entry("help", "show this text (also --help, -h)")
      << command_entry("version", "show the version and the git revision it was built from (also --version)")
      << "\n"
         "Options (before or after the command; before it for 'engine'):\n"
         "  --sim[=OPTIONS]    use a simulated programmer board instead of USB; OPTIONS are\n"
         "                     comma-separated key=value pairs (below); give --sim more than\n"
         "                     once for several boards\n"
         "  --trace FILE       write every HID transfer to FILE; with '-' to standard output,\n"
         "                     and the log lines go to standard error instead\n"
         "  --device PATH      use only the device at PATH, or the one that reports the USB\n"
         "  --device SERIAL    serial number SERIAL (see 'list'); a command that erases or\n"
         "                     writes needs it when several programmers are attached; given\n"
         "                     more than once, the command runs on each of them at once\n"
      << option_entry("--all", "run the command on every attached programmer at once (" +
                                    several_programmer_commands() +
                                    "): each log line under its programmer's name, a summary at the end; exit 0 "
                                    "only when every programmer succeeded")
      << "  -q, --quiet        standard error shows only errors and the outcome line\n"
         "  -v, --verbose      also the transfers (requests, replies, failed) and the time of\n"
         "                     each operation, at its end\n"
         "  --json             'list' prints a JSON array; with several programmers the\n"
         "                     summary is printed as JSON and the log goes to standard error\n"
         "  --fast-link        full 61-byte pin-stream requests whose replies carry the\n"
         "                     samples: FPGA jobs in about 2.3 times fewer transfers; used\n"
         "                     only on a programmer that passes a self-check first\n"
         "  --help, -h         show this text\n"
         "  --version          show the version\n"
         "\n"
         "Engine actions (engine -a<action> FILE.dat; '*' marks those that erase or write):\n"
      << engine_actions()
      << "\n"
         "Simulated board options:\n"
      << sim::Board::options_help()
      << "\n"
         "Trace format: one line per transfer, in order. A request is '> ' and the 64\n"
         "bytes of the output report (report ID 1 first); a reply is '< ' and the 63 bytes\n"
         "of the input report buffer (report ID 2 first); bytes in upper-case hex separated\n"
         "by single spaces. A transfer that failed starts with '>!' or '<!' instead.\n"
         "\n"
         "Ctrl-C (or SIGTERM) asks the running operation to stop at its next safe point\n"
         "(between blocks, rows, pages or the chunks of a flash read); a second Ctrl-C\n"
         "quits at once.\n"
         "\n"
         "remote-bitbang makes the programmer a JTAG adapter for OpenOCD (adapter driver\n"
         "remote_bitbang). It listens on "
      << kRemoteBitbangDefaultAddress << ", port " << kRemoteBitbangDefaultPort
      << ", unless --listen ADDR and\n"
         "--port N say otherwise; --port 0 takes a free port. Standard error tells where:\n"
         "  remote-bitbang: listening on "
      << kRemoteBitbangDefaultAddress << ":" << kRemoteBitbangDefaultPort
      << "\n"
         "An address other than loopback is warned about: whoever connects drives the\n"
         "JTAG pins. It serves one client: other connections are closed at once, with a\n"
         "line saying so. It ends when the client sends 'Q' or disconnects (exit status\n"
         "0), on Ctrl-C or SIGTERM (130), or when the programmer stops answering (1).\n"
         "The reset commands 'r' to 'u' are accepted and ignored: the programmer has no\n"
         "reset lines. Newlines are ignored. A byte that is no remote_bitbang command\n"
         "closes the connection (exit status 1), with a line naming it.\n"
         "\n"
         "Exit status: 0 success; 1 the operation failed or no programmer could do it\n"
         "(spi-verify and spi-write --verify: a byte differs); 2 bad command line, a\n"
         "flash range past the chip, bad simulated board options, trace file error, or\n"
         "several programmers and no --device for a command that writes; 130 stopped on\n"
         "request.\n";
  return out.str();
}

}  // namespace updater::cli
