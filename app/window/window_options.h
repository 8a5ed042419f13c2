#pragma once
// The window program's command line, for both faces (Qt on Linux, Win32 on
// Windows): one table of the window's own options, which the parser reads
// and --help lists. A face adds its toolkit's own options (Qt's -platform
// NAME, ...), which are kept for the toolkit in order, each with its value.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace updater::window {

struct WindowOptions {
  std::optional<std::string> sim;  // the board's option text when simulated
  std::optional<std::string> file;  // the file to choose at start-up, as the open dialog would
  bool help = false;
  bool version = false;
  std::vector<std::string> toolkit_args;  // the toolkit's own options, for it
};

// One of the window's own options.
struct WindowOption {
  std::string_view name;   // "--sim"
  std::string_view alias;  // "-h"; empty: none
  // The value's name in the help ("OPTIONS"), given as --name=VALUE and
  // optional; empty: the option takes none.
  std::string_view value;
  std::string_view help;  // lines of help, '\n' between them
  void (*apply)(WindowOptions& options, std::optional<std::string_view> value);
};
// Every option of the window, in the order --help lists them.
std::span<const WindowOption> window_options();

// A toolkit's own option, given with one dash or two; `value` is the value's
// name as --help shows it (the value is the next argument), empty for none.
struct ToolkitOption {
  std::string_view name;
  std::string_view value;
};

// What a face adds to the command line and its help.
struct WindowFace {
  std::string_view toolkit;  // "Qt"; empty: the face takes no toolkit options
  std::span<const ToolkitOption> toolkit_options;
  // Why the window may not open, for the exit status 2 ("no display to open
  // the window on (set DISPLAY, or use -platform offscreen)"); empty: none.
  std::string_view no_window;
};

// Reads the command line without the program name, before the toolkit
// starts, so --help, --version and a bad argument need no display. An
// argument that is no option is the file to choose at start-up (one at
// most). Fails with a message for an argument it does not know.
Result<WindowOptions> parse_window_arguments(const std::vector<std::string>& args, const WindowFace& face);
std::string window_usage(const std::string& program, const WindowFace& face);

}  // namespace updater::window
