#include "cli/cli.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/help.h"
#include "cli/session.h"
#include "platform/version.h"

namespace updater::cli {

namespace {

int usage_error(std::ostream& err, const std::string& message) {
  err << "usb-updater: " << message << "\nTry 'usb-updater --help'.\n";
  return kExitUsage;
}

int terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

int run(int argc, char** argv) {
  Terminal terminal;
  terminal.out = isatty(STDOUT_FILENO) != 0;
  terminal.err = isatty(STDERR_FILENO) != 0;
  terminal.columns = terminal_columns();
  return run(argc, argv, std::cout, std::cerr, terminal);
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, Terminal terminal) {
  const std::vector<std::string> args(argv, argv + argc);
  Invocation invocation;
  std::string error;
  if (!parse_arguments(args, invocation, error)) return usage_error(err, error);
  if (invocation.command == "help") {
    out << help_text();
    return kExitOk;
  }
  if (invocation.command == "version") {
    out << platform::version_text("usb-updater");
    return kExitOk;
  }
  if (invocation.command.empty()) return usage_error(err, "no command given");
  const Command* command = find_command(invocation.command);
  if (!command) return usage_error(err, "unknown command '" + invocation.command + "'");
  if (!command->check(invocation.args, error)) return usage_error(err, command->name + std::string(": ") + error);

  ConsoleView console(out, err, terminal);
  try {
    Session session(invocation, console);
    if (!session.prepare(error)) {
      err << "usb-updater: " << error << "\n";
      return kExitUsage;
    }
    return session.run(*command);
  } catch (const std::exception& e) {
    err << "usb-updater: error: " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace updater::cli
