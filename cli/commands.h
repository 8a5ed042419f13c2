#pragma once
// The commands: each drives the window model as a user would, choosing files
// through the open dialog's accept handler and running menu actions, so the
// action enable rules apply.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "platform/result.h"

namespace updater {
class Application;
}

namespace updater::cli {

class ConsoleView;

// How a command ended: the outcome of the operation that decided it, and
// what a success did, for the outcome line.
struct CommandOutcome {
  // Every command ends with finish(...); one that did not would otherwise
  // read as a success.
  Outcome outcome = Outcome::failure("", "the command ended without an outcome");
  std::string done;                // what a success did, e.g. "1835008 bytes written"
  std::string preposition = "to";  // before the programmer: "written to sim:0.0", "read from sim:0.0"
  std::string where = "on";        // before the programmer without `done`: "idcode on sim:0.0"
  std::string stopped_at;          // a stopped run of several steps: "step 2 (spi-write img.spi)"
};

// The exit status an outcome gives.
int exit_status(const Outcome& outcome);

struct CommandContext {
  Application& app;
  ConsoleView& console;
  std::string command;                  // the command's name, as typed
  std::string missing_programmer_hint;  // why no programmer may have been found
  bool json = false;                    // --json
  bool device_chosen = false;           // --device named the programmer
  CommandOutcome outcome;
};

// Which arguments of a command name files it reads.
enum class Input { None, File, Files, EngineArgs };

// The programmers a command works on when --device names none: one (it
// refuses to choose among several), every one attached (list), or none at
// all (it reads files only).
enum class Reach { OneProgrammer, EveryProgrammer, NoProgrammer };

struct Command {
  const char* name;
  const char* synopsis;  // as --help shows it
  const char* summary;
  // Fails with a message when the arguments do not fit the command.
  Status (*check)(const std::vector<std::string>& args);
  // Runs the command on a started application; returns the exit status.
  int (*run)(CommandContext& context, const std::vector<std::string>& args);
  Input input;
  Reach reach = Reach::OneProgrammer;
  // True when --all, or --device given more than once, may run it on
  // several programmers at once.
  bool on_several_programmers = false;
  // The name of the value the command reads ("idcode", "spi_id",
  // "chip_serial"), under which --json and the records give it; null for a
  // command that reads none.
  const char* reads = nullptr;
  // A command that needs no programmer (Reach::NoProgrammer): runs on its
  // arguments alone; returns the exit status.
  int (*offline)(const std::vector<std::string>& args, bool json, std::ostream& out, std::ostream& err) = nullptr;
};

const std::vector<Command>& commands();
const Command* find_command(std::string_view name);

// What a reading command read, as the window's log line shows it ("FPGA ID
// Code: 023261CF"); empty for a command that reads no value.
std::string value_line(const Command& command, const std::string& value);

// The files the command reads, as its arguments name them.
std::vector<std::string> input_files(const Command& command, const std::vector<std::string>& args);

}  // namespace updater::cli
