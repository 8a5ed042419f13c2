#pragma once
// The command line: global options, then a command and its arguments. The
// tables of options below are the one list the parser, the --help text and
// the bash completion are made from.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/listen_options.h"
#include "platform/result.h"

namespace updater::cli {

// One command with its arguments, as one step of a run.
struct Step {
  std::string command;
  std::vector<std::string> args;
};

struct Invocation {
  bool simulate = false;
  std::vector<std::string> sim_boards;  // option text of each --sim, in order
  std::string trace_path;               // empty: no trace; "-": standard output
  std::string device_path;              // a path or a USB serial number; empty: every device
  std::vector<std::string> devices;     // every --device, in order (device_path is the first)
  bool all = false;                     // --all: every attached programmer at once
  bool quiet = false;                   // -q: standard error keeps errors and the outcome only
  bool verbose = false;                 // -v: transfer counts and time of each operation
  bool json = false;                    // --json: the listing, the values read, the outcomes as JSON
  bool fast_link = false;               // --fast-link
  bool station = false;                 // --station: one board after another until Ctrl-C
  bool wait = false;                    // --wait: wait for a programmer before the run
  double wait_seconds = 0;              // --wait=SECONDS; 0: as long as it takes
  std::vector<std::string> record_targets;  // each --record: a records file or a database URL
  std::string spool;                    // --spool: where records wait for the database; empty: the default
  std::string command;                  // the first step's; empty when none was given
  std::vector<std::string> args;
  std::vector<Step> next_steps;         // the steps after the first, each after a lone '+'
};

// Every step of the run, the first one first.
std::vector<Step> steps_of(const Invocation& invocation);

// The word that ends one step and begins the next.
inline constexpr const char* kStepSeparator = "+";

// True when the command runs on several programmers at once (--all, or
// --device given more than once).
inline bool runs_on_several(const Invocation& invocation) {
  return invocation.all || invocation.devices.size() > 1;
}

// How an option takes its value.
enum class OptionValue {
  None,      // a flag
  Required,  // "--name VALUE" or "--name=VALUE"
  Joined,    // optional, and only as "--name=VALUE"
};

// What the value of an option names, for the completion.
enum class ValueKind { None, File, SimOptions };

// An option that stands before or after the command.
struct GlobalOption {
  const char* name;        // "--trace"
  const char* alias;       // "-q", or nullptr
  OptionValue value;
  const char* value_name;  // as --help shows the value: "FILE|-"; nullptr for a flag
  ValueKind kind;
  const char* help;        // what --help says of it
  // Records the option in the invocation; fails with a message.
  Status (*apply)(Invocation& invocation, const std::string& value);
};

// An option of one command, given after it. It goes to the command's
// arguments as "--name", or as "--name=VALUE" whichever way the value came.
struct CommandOption {
  const char* command;
  const char* name;
  const char* value_name;  // nullptr for a flag
};

std::span<const GlobalOption> global_options();
std::span<const CommandOption> command_options();

// The way --help shows a global option: "-q, --quiet", "--trace FILE|-",
// "--sim[=OPTIONS]".
std::string option_synopsis(const GlobalOption& option);

// Global options may stand before or after the command, except after
// `engine`, whose arguments are handed on as they stand up to the next lone
// '+'. A command's own options follow it and join its arguments, a value
// always as "--name=VALUE". A lone '+' ends a step and begins the next one.
// Fails with a message for an unknown or incomplete option, or a '+' with
// no command after it.
Result<Invocation> parse_arguments(const std::vector<std::string>& argv);

// The value of "--name=VALUE", or of "--name VALUE"; see platform/listen_options.h.
using platform::option_value;

}  // namespace updater::cli
