#pragma once
// The commands: each drives the window model as a user would, choosing files
// through the open dialog's accept handler and running menu actions, so the
// action enable rules apply.

#include <string>
#include <string_view>
#include <vector>

namespace updater {
class Application;
}

namespace updater::cli {

class ConsoleView;

// A programmer as the device scan connected it.
struct Connection {
  std::string path;
  std::string mode;     // the connection label, e.g. "Connected: Firmware update mode"
  std::string version;  // the version label, e.g. "Updater v 1.2"
};

struct CommandContext {
  Application& app;
  ConsoleView& console;
  const std::vector<Connection>& connections;
  std::string missing_programmer_hint;  // why no programmer may have been found
};

struct Command {
  const char* name;
  const char* synopsis;  // as --help shows it
  const char* summary;
  // False with a message when the arguments do not fit the command.
  bool (*check)(const std::vector<std::string>& args, std::string& error);
  // Runs the command on a started application; returns the exit status.
  int (*run)(CommandContext& context, const std::vector<std::string>& args);
};

const std::vector<Command>& commands();
const Command* find_command(std::string_view name);

}  // namespace updater::cli
