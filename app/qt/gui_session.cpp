/*
 * Turns the command line into GuiOptions and builds from them what the window runs on. The parser
 * sorts arguments into the program's own switches and those meant for Qt. One table serves both
 * the parser and the usage text, so the two agree on Qt's options. The session is then built in
 * order of need: the device source, the clock it makes, and the Application that uses both.
 * Failures come back as false or null with a message in `error`; nothing is printed here.
 */
#include "app/qt/gui_session.h"

#include <string_view>


namespace updater::qt {

namespace {

// The command-line options Qt reads itself (QGuiApplication, QApplication and
// the X11 platform), with one or two dashes; those with a value take it from
// the next argument.
struct ToolkitOption {
  std::string_view name;
  std::string_view value;  // the value as --help names it; empty: none
};

constexpr ToolkitOption kToolkitOptions[] = {
    {"platform", "NAME"},    {"platformpluginpath", "DIR"},   {"platformtheme", "NAME"},
    {"plugin", "NAME"},      {"qwindowgeometry", "GEOMETRY"}, {"qwindowtitle", "TITLE"},
    {"qwindowicon", "FILE"}, {"geometry", "GEOMETRY"},        {"title", "TITLE"},
    {"icon", "FILE"},        {"display", "DISPLAY"},          {"session", "ID"},
    {"style", "NAME"},       {"stylesheet", "FILE"},          {"reverse", ""},
    {"widgetcount", ""},     {"nograb", ""},                  {"dograb", ""},
};

// Null when `arg` has no leading dash or is not in the table. The name must match whole, so
// "-platform=offscreen" is not found, while "-platform" and "--platform" both are. The result
// points into the constant table, so it does not depend on the lifetime of `arg`.
const ToolkitOption* find_toolkit_option(const std::string& arg) {
  std::string_view name = arg;
  if (name.starts_with("--"))
    name.remove_prefix(2);
  else if (name.starts_with("-"))
    name.remove_prefix(1);
  else
    return nullptr;
  for (const ToolkitOption& option : kToolkitOptions)
    if (option.name == name) return &option;
  return nullptr;
}

// "  -platform NAME, -platformpluginpath DIR, ..." in lines of at most 80
// columns.
std::string toolkit_options_help() {
  std::string text;
  std::string line;
  for (const ToolkitOption& option : kToolkitOptions) {
    std::string item = "-" + std::string(option.name);
    if (!option.value.empty()) item += " " + std::string(option.value);
    // The entry's address tells whether it is the last one, which closes the list with a full
    // stop.
    item += &option == std::end(kToolkitOptions) - 1 ? "." : ",";
    // The 1 is the space before the item: a line of 70 columns still takes an item of 9 (70 + 1 +
    // 9 = 80), but one of 10 goes to a new line.
    if (!line.empty() && line.size() + 1 + item.size() > 80) {
      text += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "  " : " ") + item;
  }
  return text + line + "\n";
}

}  // namespace

// Reading goes on after --help or --version, so an unknown argument behind them still fails. On
// false, `options` keeps what was read up to that point.
bool parse_gui_arguments(const std::vector<std::string>& args, GuiOptions& options, std::string& error) {
  const std::string sim_prefix = "--sim=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // "--sim" and "--sim=" both store an empty text, which still selects the simulated board;
    // without either, `sim` has no value and real programmers are used. When repeated, the last
    // one counts.
    if (arg == "--sim")
      options.sim = std::string();
    else if (arg.starts_with(sim_prefix))
      options.sim = arg.substr(sim_prefix.size());
    else if (arg == "--help" || arg == "-h")
      options.help = true;
    else if (arg == "--version")
      options.version = true;
    else if (const ToolkitOption* toolkit = find_toolkit_option(arg)) {
      options.toolkit_args.push_back(arg);
      if (toolkit->value.empty()) continue;
      if (i + 1 == args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      // The value is taken without looking at it: in "-title --help" the second word becomes the
      // title and help stays off.
      options.toolkit_args.push_back(args[++i]);
    } else {
      error = "unknown argument '" + arg + "' (see --help)";
      return false;
    }
  }
  return true;
}

std::string gui_usage(const std::string& program) {
  return "Usage: " + program +
         " [--sim[=OPTIONS]] [QT OPTIONS]\n"
         "\n"
         "The window of the USB JTAG/SPI Updater.\n"
         "\n"
         "  --sim[=OPTIONS]  run on a simulated board instead of real programmers;\n"
         "                   OPTIONS are comma-separated key=value pairs (below)\n"
         "  --help, -h       show this text\n"
         "  --version        show the version and the git revision it was built from\n"
         "\n"
         "Qt options (passed on to Qt; a value is the next argument):\n" +
         toolkit_options_help() +
         "\n"
         "Simulated board options:\n" +
         sim::Board::options_help() +
         "\n"
         "Exit status: 0 the window was closed, or help or version shown; 1 the\n"
         "simulated board's memories could not be saved, or an error ended the\n"
         "program; 2 bad command line, bad simulated board options, or no display to\n"
         "open the window on (set DISPLAY, or use -platform offscreen).\n";
}

std::unique_ptr<GuiSession> GuiSession::create(const GuiOptions& options, std::string& error) {
  // The constructor is private, out of reach of std::make_unique.
  std::unique_ptr<GuiSession> session(new GuiSession());
  SourceOptions source;
  source.simulate = options.sim.has_value();
  if (options.sim) source.boards.push_back(*options.sim);
  session->source_ = ProgrammerSource::create(source, error);
  if (!session->source_) return nullptr;
  session->clock_ = session->source_->make_clock();
  session->app_ = std::make_unique<Application>(session->source_->backend(), *session->clock_);
  return session;
}

sim::Board* GuiSession::board() {
  // `create` passes on one board text at most, so the front board is the simulated one. The source
  // keeps ownership; callers must not delete it.
  return source_->boards().empty() ? nullptr : source_->boards().front().get();
}

bool GuiSession::save_board(std::string& error) const { return source_->save_boards(error); }

}  // namespace updater::qt
