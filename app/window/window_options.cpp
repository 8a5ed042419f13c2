/*
 * Reads the window program's command line and writes its help text. Both work from the one table
 * of options, so a new row is recognised and listed without further code. Each argument is tried
 * as an own option, then as one of the toolkit's, then as the file to open, and the first that
 * fits none of these ends the parsing with a failure. What the toolkit is to get is gathered
 * unchanged.
 */
#include "app/window/window_options.h"

#include <algorithm>
#include <cctype>

#include "sim/board.h"

namespace updater::window {

namespace {

// Each row holds name, alias, the value's name, help text and the function that stores the option.
// A value's name makes "=value" allowed but not required; a line break in the help starts a new
// line in the listing. The rows are listed in this order.
constexpr WindowOption kOptions[] = {
    {"--sim", "", "OPTIONS",
     "run on a simulated board instead of real programmers;\nOPTIONS are comma-separated key=value pairs (below)",
     [](WindowOptions& o, std::optional<std::string_view> value) { o.sim = std::string(value.value_or("")); }},
    {"--help", "-h", "", "show this text", [](WindowOptions& o, std::optional<std::string_view>) { o.help = true; }},
    {"--version", "", "", "show the version and the git revision it was built from",
     [](WindowOptions& o, std::optional<std::string_view>) { o.version = true; }},
};

// The option `arg` names, with the value given after '=' if any.
const WindowOption* find_option(std::string_view arg, std::optional<std::string_view>& value) {
  for (const WindowOption& option : kOptions) {
    // Without the test for an empty alias, an empty argument would match an option that has none.
    if (arg == option.name || (!option.alias.empty() && arg == option.alias)) {
      value.reset();
      return &option;
    }
    // The character after the name must be '=', so "--simple" is not taken for "--sim". The value
    // is all that follows the first '=', further ones included, and may be empty. It is a view
    // into `arg`, which must outlive it.
    if (!option.value.empty() && arg.starts_with(option.name) && arg.size() > option.name.size() &&
        arg[option.name.size()] == '=') {
      value = arg.substr(option.name.size() + 1);
      return &option;
    }
  }
  return nullptr;
}

const ToolkitOption* find_toolkit_option(std::string_view arg, const WindowFace& face) {
  // Two dashes are tested first, as one dash is a prefix of them too. "-platform" and "--platform"
  // both look for "platform"; the name must then match whole.
  if (arg.starts_with("--"))
    arg.remove_prefix(2);
  else if (arg.starts_with("-"))
    arg.remove_prefix(1);
  else
    return nullptr;
  for (const ToolkitOption& option : face.toolkit_options)
    if (option.name == arg) return &option;
  return nullptr;
}

// "--sim[=OPTIONS]"
std::string option_synopsis(const WindowOption& option) {
  std::string text(option.name);
  if (!option.value.empty()) text += "[=" + std::string(option.value) + "]";
  return text;
}

// The words of `text` in lines of at most `width` columns, each line
// begun with `indent`.
std::string wrap(std::string_view text, std::size_t width, std::string_view indent = "") {
  std::string out, line;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The indent counts towards the width. At width 7, "one two" fits exactly and "three" goes to
    // the next line. A word longer than the width is not split but gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += line.empty() ? std::string(indent) + std::string(word) : " " + std::string(word);
  }
  return out + line + "\n";
}

// The toolkit's options: "-platform NAME, -platformpluginpath DIR, ...".
std::string toolkit_options_help(const WindowFace& face) {
  std::string items;
  for (const ToolkitOption& option : face.toolkit_options) {
    if (!items.empty()) items += ", ";
    items += "-" + std::string(option.name);
    if (!option.value.empty()) items += " " + std::string(option.value);
  }
  // The wrapping knows only spaces, so an option and its value may end up on different lines.
  return wrap(items + ".", 80, "  ");
}

std::string own_options_help() {
  std::vector<std::string> heads;
  std::size_t column = 0;
  for (const WindowOption& option : kOptions) {
    std::string head = option_synopsis(option);
    if (!option.alias.empty()) head += ", " + std::string(option.alias);
    // The widest head must be known before any line is written, hence the two passes.
    column = std::max(column, head.size());
    heads.push_back(std::move(head));
  }
  std::string text;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    std::string_view help = kOptions[i].help;
    // Help texts line up at column + 4. With "--sim[=OPTIONS]" the widest at 15, "--help, -h" of
    // 10 gets 7 spaces and its text starts after 2 + 10 + 7 = 19 characters, the indent of
    // continued lines.
    std::string first = "  " + heads[i] + std::string(column - heads[i].size() + 2, ' ');
    // One round for each line of the help; an option with an empty help text would not be listed
    // at all.
    for (bool first_line = true; !help.empty(); first_line = false) {
      const std::size_t end = help.find('\n');
      text += (first_line ? first : std::string(column + 4, ' ')) + std::string(help.substr(0, end)) + "\n";
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
  }
  return text;
}

}  // namespace

// The span refers to the static table, so it stays valid while the program runs.
std::span<const WindowOption> window_options() { return kOptions; }

// `args` starts after the program's name, which would otherwise be taken for the file.
Result<WindowOptions> parse_window_arguments(const std::vector<std::string>& args, const WindowFace& face) {
  WindowOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string_view> value;
    if (const WindowOption* option = find_option(arg, value)) {
      // Applied at once, but a later bad argument still fails the whole parse, even after --help.
      // Of a repeated --sim the last one counts.
      option->apply(options, value);
    } else if (const ToolkitOption* toolkit = find_toolkit_option(arg, face)) {
      options.toolkit_args.push_back(arg);
      if (toolkit->value.empty()) continue;
      if (i + 1 == args.size()) return Status::failure("option " + arg + " needs a value");
      // The next argument is taken as the value whatever it looks like, even with a leading dash,
      // and is skipped by the loop.
      options.toolkit_args.push_back(args[++i]);
    } else if (!arg.empty() && arg[0] != '-') {
      if (options.file) return Status::failure("one file at a time: '" + *options.file + "' and '" + arg + "' (see --help)");
      options.file = arg;
    } else {
      // An empty argument ends here too, as it can name no file.
      return Status::failure("unknown argument '" + arg + "' (see --help)");
    }
  }
  return options;
}

std::string window_usage(const std::string& program, const WindowFace& face) {
  std::string synopsis = "Usage: " + program;
  // The synopsis shows just the options that take a value; the others appear in the list below it.
  for (const WindowOption& option : kOptions)
    if (!option.value.empty()) synopsis += " [" + option_synopsis(option) + "]";
  std::string toolkit;
  if (!face.toolkit.empty()) {
    std::string upper(face.toolkit);
    // toupper needs a value that fits an unsigned char, which a plain char above 127 may not be.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    synopsis += " [" + upper + " OPTIONS]";
    toolkit = "\n" + std::string(face.toolkit) + " options (passed on to " + std::string(face.toolkit) +
              "; a value is the next argument):\n" + toolkit_options_help(face);
  }
  synopsis += " [FILE]";
  const std::string file =
      "\n" + wrap("FILE, a DAT, SPI or UPD file, is chosen at start as File, Open... would choose it, under the "
                  "filter entry its extension names (.dat, .spi, .upd); a file named otherwise is taken as a DAT "
                  "file, and the status bar says so.",
                  79);
  std::string exit_status =
      "Exit status: 0 the window was closed, or help or version shown; 1 the simulated board's memories could not "
      "be saved, or an error ended the program; 2 bad command line";
  // Completes the sentence on status 2, which names one more cause when the face has a text for
  // it.
  exit_status += face.no_window.empty() ? " or bad simulated board options."
                                        : ", bad simulated board options, or " + std::string(face.no_window) + ".";
  return synopsis + "\n\nThe window of the USB JTAG/SPI Updater.\n\n" + own_options_help() + file + toolkit +
         "\nSimulated board options:\n" + sim::Board::options_help() + "\n" + wrap(exit_status, 79);
}

}  // namespace updater::window
