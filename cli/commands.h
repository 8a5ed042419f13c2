#pragma once
// The commands: each drives the window model as a user would, choosing files
// through the open dialog's accept handler and running menu actions, so the
// action enable rules apply.

#include <cstdint>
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
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string serial_number;  // USB serial number; empty when it reports none
};

// How a command ended, beyond its exit status: what the outcome line says.
struct CommandOutcome {
  std::string failure;   // why it failed
  std::string done;      // what a success did, e.g. "1835008 bytes written"
  bool stopped = false;  // stopped on request; the window model's stop_state() tells where
  std::string preposition = "to";  // before the programmer: "written to sim:0.0", "read from sim:0.0"
};

struct CommandContext {
  Application& app;
  ConsoleView& console;
  const std::vector<Connection>& connections;
  std::string missing_programmer_hint;  // why no programmer may have been found
  bool json = false;                    // --json
  CommandOutcome outcome;
};

// Which arguments of a command name files it reads.
enum class Input { None, File, EngineArgs };

struct Command {
  const char* name;
  const char* synopsis;  // as --help shows it
  const char* summary;
  // False with a message when the arguments do not fit the command.
  bool (*check)(const std::vector<std::string>& args, std::string& error);
  // Runs the command on a started application; returns the exit status.
  int (*run)(CommandContext& context, const std::vector<std::string>& args);
  Input input;
  // True when the command with these arguments erases or writes something
  // (the flash, the FPGA, the programmer's code).
  bool (*writes)(const std::vector<std::string>& args);
};

const std::vector<Command>& commands();
const Command* find_command(std::string_view name);

// The files the command reads, as its arguments name them.
std::vector<std::string> input_files(const Command& command, const std::vector<std::string>& args);

}  // namespace updater::cli
