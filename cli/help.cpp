#include "cli/help.h"

#include <sstream>
#include <string_view>

#include "bitbang/bitbang_server.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "sim/board.h"

namespace updater::cli {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kTermWidth = 26;

// "  term   text", the text wrapped under itself; after a term too long for
// its column, the text starts on the next line. The form man page tools
// read as one entry of a list: the term, then its text at a deeper indent.
std::string entry(const std::string& term, const std::string& text) {
  std::string out = "  " + term;
  const std::size_t indent = 2 + kTermWidth + 1;
  std::size_t column = out.size();
  if (column >= indent) {
    out += "\n";
    column = 0;
  }
  out.append(indent - column, ' ');
  column = indent;
  std::istringstream words(text);
  std::string word;
  bool first = true;
  while (words >> word) {
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  return out + "\n";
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

// What --help says of a global option; --all names the commands it runs
// from the command table itself.
std::string option_help(const GlobalOption& option) {
  std::string text = option.help;
  if (std::string_view(option.name) == "--all") text.insert(text.find(':'), " (" + several_programmer_commands() + ")");
  return text;
}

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
         "The engine reads an argument that begins with '-' or '/' as an option; an\n"
         "absolute DAT path is handed to it as a path relative to the current folder.\n"
         "Example: usb-updater engine -aprogram top.dat\n";
}

// Laid out for a reader on a terminal and for help2man, which makes the
// man page of it: the usage on one line (its SYNOPSIS), the text up to
// "Options:" its DESCRIPTION, every option one entry of OPTIONS, and a
// blank line between lines that must not run together.
std::string help_text() {
  std::ostringstream out;
  out << "Usage: usb-updater [OPTION]... COMMAND [ARGS] [+ COMMAND [ARGS]]...\n"
         "Drives the USB JTAG/SPI programmer: the same operations as the window.\n"
         "Standard output carries exactly the log lines the window shows, except with -q;\n"
         "standard error carries the status texts, progress, the programmer used and, as\n"
         "its last line, the outcome of the command (success, failed with the reason, or\n"
         "stopped), e.g.:\n"
         "\n"
         "  usb-updater: spi-write image.spi: 1835008 bytes written to sim:0.0: success\n"
         "\n"
         "  usb-updater: program top.dat on sim:0.0: failed: REASON\n"
         "\n"
         "Commands:\n";
  for (const Command& command : commands()) out << entry(command.synopsis, command.summary);
  out << entry("help", "show this text (also --help, -h)")
      << entry("version", "show the version and the git revision it was built from (also --version)")
      << "\n"
         "The options below go before or after the command; before it for 'engine',\n"
         "whose arguments are the engine's own.\n"
         "\n"
         "Steps: several commands, each with its arguments, separated by a lone '+', run\n"
         "in order on one connection to the programmer, e.g.\n"
         "\n"
         "  usb-updater program top.dat + spi-write img.spi --verify + chip-serial\n"
         "\n"
         "Each step ends with its own outcome line; the run stops at the first step that\n"
         "does not succeed, and its last line names that step and why. An engine step's\n"
         "arguments end at the next lone '+'.\n"
         "\n"
         "Records: --record FILE appends one JSON line per board run under the file's\n"
         "lock, synced before the run's result is shown; --record postgresql://... writes\n"
         "the same record as a row of the table usb_updater_records (made when missing);\n"
         "while the database does not answer, records wait in the --spool file and go to\n"
         "it in order once it answers.\n"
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
         "\n"
         "  remote-bitbang: listening on "
      << kRemoteBitbangDefaultAddress << ":" << kRemoteBitbangDefaultPort
      << "\n"
         "\n"
         "An address other than loopback is warned about: whoever connects drives the\n"
         "JTAG pins. It serves one client: other connections are closed at once, with a\n"
         "line saying so. It ends when the client sends 'Q' or disconnects (exit status\n"
         "0), on Ctrl-C or SIGTERM (130), or when the programmer stops answering (1).\n"
         "The reset commands 'r' to 'u' are accepted and ignored: the programmer has no\n"
         "reset lines. Newlines are ignored. A byte that is no remote_bitbang command\n"
         "closes the connection (exit status 1), with a line naming it.\n"
         "\n"
         "Trace format: one line per transfer, in order. A request is '> ' and the 64\n"
         "bytes of the output report (report ID 1 first); a reply is '< ' and the 63 bytes\n"
         "of the input report buffer (report ID 2 first); bytes in upper-case hex separated\n"
         "by single spaces. A transfer that failed starts with '>!' or '<!' instead.\n"
         "\n"
         "Exit status: 0 success; 1 the operation failed or no programmer could do it\n"
         "(spi-verify and spi-write --verify: a byte differs); 2 bad command line, a\n"
         "flash range past the chip, an input file of the wrong kind or that cannot be\n"
         "read, bad simulated board options, trace file error, or several programmers\n"
         "and no --device for a command that runs on one; 130 stopped on request.\n"
         "\n"
         "Options:\n";
  for (const GlobalOption& option : global_options()) out << entry(option_synopsis(option), option_help(option));
  out << "\n"
         "Engine actions (engine -a<action> FILE.dat; '*' marks those that erase or write):\n"
      << engine_actions()
      << "\n"
         "Simulated board options:\n"
      << sim::Board::options_help();
  return out.str();
}

}  // namespace updater::cli
