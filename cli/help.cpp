#include "cli/help.h"

#include <sstream>

#include "cli/commands.h"
#include "sim/board.h"

namespace updater::cli {

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::size_t kSynopsisWidth = 26;

// "  synopsis   summary", the summary wrapped under itself.
std::string command_entry(const std::string& synopsis, const std::string& summary) {
  std::string text = "  " + synopsis;
  const std::size_t indent = 2 + kSynopsisWidth + 1;
  text.append(indent > text.size() ? indent - text.size() : 1, ' ');
  std::size_t column = text.size();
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

}  // namespace

std::string help_text() {
  std::ostringstream out;
  out << "Usage: usb-updater [--sim[=OPTIONS]] [--trace FILE] [--device PATH] [--fast-link] COMMAND [ARGS]\n"
         "\n"
         "Drives the USB JTAG/SPI programmer: the same operations as the window, with the\n"
         "log on standard output and status, progress and errors on standard error.\n"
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
         "  --trace FILE       write every HID transfer to FILE\n"
         "  --device PATH      use only the device at PATH (see 'list')\n"
         "  --fast-link        full 61-byte pin-stream requests whose replies carry the\n"
         "                     samples: FPGA jobs in about 2.3 times fewer transfers; used\n"
         "                     only on a programmer that passes a self-check first\n"
         "  --help, -h         show this text\n"
         "  --version          show the version\n"
         "\n"
         "Simulated board options:\n"
      << sim::Board::options_help()
      << "\n"
         "Trace format: one line per transfer, in order. A request is '> ' and the 64\n"
         "bytes of the output report (report ID 1 first); a reply is '< ' and the 63 bytes\n"
         "of the input report buffer (report ID 2 first); bytes in upper-case hex separated\n"
         "by single spaces. A transfer that failed starts with '>!' or '<!' instead.\n"
         "\n"
         "Exit status: 0 success; 1 the operation failed or no programmer could do it;\n"
         "2 bad command line, bad simulated board options or trace file error.\n";
  return out.str();
}

}  // namespace updater::cli
