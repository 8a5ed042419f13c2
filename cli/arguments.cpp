/*
 * Turns the argument vector into an Invocation: the settings of the global options, and one or
 * more steps, each a command with its arguments. Two tables drive it: a global option's row
 * carries the function that records it, while a command option's row ties it to one command and
 * sends it into that step's arguments. The parse goes once from left to right, so a command must
 * come before its own options, and the first failure ends it.
 */
#include "cli/arguments.h"

#include <cstdlib>
#include <optional>

namespace updater::cli {

namespace {

// ---- what each global option records ----------------------------------------------------

Status set_simulate(Invocation& inv, const std::string& value) {
  inv.simulate = true;
  // Each --sim adds one entry, with or without a value: '--sim --sim=a=1' leaves two, the first
  // one empty.
  inv.sim_boards.push_back(value);
  return {};
}

Status set_trace(Invocation& inv, const std::string& value) {
  if (value.empty()) return Status::failure("option --trace needs a file name");
  inv.trace_path = value;
  return {};
}

Status add_device(Invocation& inv, const std::string& value) {
  if (value.empty()) return Status::failure("option --device needs a device path or serial number");
  // device_path keeps the first device given, while devices collects them in order, repeats
  // included: after '--device A --device B' it is A, and devices holds A and B.
  if (inv.devices.empty()) inv.device_path = value;
  inv.devices.push_back(value);
  return {};
}

Status set_wait(Invocation& inv, const std::string& value) {
  inv.wait = true;
  // '--wait' and '--wait=' both end here, with wait_seconds left as it was.
  if (value.empty()) return {};
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  // The whole value must be a number: '5s' leaves end at the 's' and fails. Written as !(seconds >
  // 0), the test also turns down NaN, which compares false with everything, and the upper bound
  // turns down infinity.
  if (end == value.c_str() || *end != '\0' || !(seconds > 0) || seconds > 1e9)
    return Status::failure("option --wait=" + value + ": expected a number of seconds above 0");
  inv.wait_seconds = seconds;
  return {};
}

Status set_record(Invocation& inv, const std::string& value) {
  if (value.empty()) return Status::failure("option --record needs a file name or a postgresql:// URL");
  inv.record_targets.push_back(value);
  return {};
}

Status set_spool(Invocation& inv, const std::string& value) {
  if (value.empty()) return Status::failure("option --spool needs a file name");
  // A repeated --spool replaces the earlier name, unlike --record, which collects its targets.
  inv.spool = value;
  return {};
}

// The member is a template argument, so each flag gets a plain function of its own that fits the
// table's apply column.
template <bool Invocation::*Flag>
Status set_flag(Invocation& inv, const std::string&) {
  inv.*Flag = true;
  return {};
}

// --help and --version stand for a command, unless one was given.
template <const char* Command>
Status name_command(Invocation& inv, const std::string&) {
  // The first word to name a command wins: '--help list' makes help the command and list its
  // argument, while 'list --help' keeps list.
  if (inv.command.empty()) inv.command = Command;
  return {};
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char kHelpCommand[] = "help";
constexpr char kVersionCommand[] = "version";

// Searched from the top, and the first match wins. A Joined option takes a value only after '=',
// so in '--sim x' the x is a separate word.
constexpr GlobalOption kGlobalOptions[] = {
    {"--sim", nullptr, OptionValue::Joined, "OPTIONS", ValueKind::SimOptions,
     "use a simulated programmer board instead of USB; OPTIONS are comma-separated key=value pairs (see "
     "Simulated board options); give --sim more than once for several boards",
     set_simulate},
    {"--trace", nullptr, OptionValue::Required, "FILE|-", ValueKind::File,
     "write every HID transfer to FILE; with '-' to standard output, and the log lines go to standard error "
     "instead",
     set_trace},
    {"--device", nullptr, OptionValue::Required, "PATH|SERIAL", ValueKind::None,
     "use only the device at PATH, or the one that reports the USB serial number SERIAL (see 'list'); every "
     "command but list needs it when several programmers are attached; given more than once, the command "
     "runs on each of them at once",
     add_device},
    {"--all", nullptr, OptionValue::None, nullptr, ValueKind::None,
     // --help adds the commands it runs, from the command table.
     "run the command on every attached programmer at once: each log line under its programmer's name, a summary "
     "at the end; exit 0 only when every programmer succeeded",
     set_flag<&Invocation::all>},
    {"--quiet", "-q", OptionValue::None, nullptr, ValueKind::None,
     "standard output shows only the values a command reads (the IDCODE, the SPI ID, the chip serial, list, "
     "--json), standard error only errors and the outcome line", set_flag<&Invocation::quiet>},
    {"--verbose", "-v", OptionValue::None, nullptr, ValueKind::None,
     "also the transfers (requests, replies, failed) and the time of each operation, at its end",
     set_flag<&Invocation::verbose>},
    {"--json", nullptr, OptionValue::None, nullptr, ValueKind::None,
     "'list' prints a JSON array; idcode, spi-id, chip-serial and several steps print one JSON object with "
     "the values read and each step's outcome; with several programmers the summary is printed as a JSON "
     "array of such objects; the log goes to standard error",
     set_flag<&Invocation::json>},
    {"--fast-link", nullptr, OptionValue::None, nullptr, ValueKind::None,
     "full 61-byte pin-stream requests whose replies carry the samples: FPGA jobs in about 2.3 times fewer "
     "transfers; used only on a programmer that passes a self-check first",
     set_flag<&Invocation::fast_link>},
    {"--station", nullptr, OptionValue::None, nullptr, ValueKind::None,
     "run the steps on each programmer that comes, one board after another: wait for it, run, print the "
     "board's result with the count so far, wait for it to leave, and again, until Ctrl-C (the first one ends "
     "the station after the board in progress, a second one stops it at its next safe point); a summary at the "
     "end; with --all, every programmer that comes is a board of its own, run at once beside the others",
     set_flag<&Invocation::station>},
    {"--wait", nullptr, OptionValue::Joined, "SECONDS", ValueKind::None,
     "wait for a programmer to be attached before the run, at most SECONDS (default: as long as it takes)",
     set_wait},
    {"--record", nullptr, OptionValue::Required, "FILE|URL", ValueKind::File,
     "keep a record of each board run: its time, host, programmer, IDCODE, chip serial and each step with "
     "its file's size and SHA-256; appended to FILE as one JSON line, or written to the PostgreSQL database at "
     "a postgresql:// URL (see Records); given more than once, the record goes to each",
     set_record},
    {"--spool", nullptr, OptionValue::Required, "FILE", ValueKind::File,
     "with a database --record: where records wait while the database does not answer, sent in order once it "
     "does (default ~/.local/state/usb-updater/records.spool)",
     set_spool},
    {"--help", "-h", OptionValue::None, nullptr, ValueKind::None, "show this text", name_command<kHelpCommand>},
    {"--version", nullptr, OptionValue::None, nullptr, ValueKind::None,
     "show the version and the git revision it was built from", name_command<kVersionCommand>},
};

// Each row holds for one command, so an option that two commands share, such as --padding, has a
// row for each. A null value name marks an option that takes no value.
constexpr CommandOption kCommandOptions[] = {
    {"spi-read", "--offset", "N"},      {"spi-read", "--length", "N"},        {"spi-verify", "--padding", nullptr},
    {"spi-verify", "--raw", nullptr},   {"spi-write", "--verify", nullptr},   {"spi-write", "--padding", nullptr},
    {"spi-write", "--raw", nullptr},
    {"remote-bitbang", "--listen", "ADDR"}, {"remote-bitbang", "--port", "N"},
    {"records", "--since", "TIME"},     {"records", "--serial", "S"},         {"records", "--outcome", "R"},
};

const CommandOption* command_option(const std::string& command, const std::string& arg) {
  for (const CommandOption& option : kCommandOptions) {
    if (command != option.command) continue;
    const std::string name = option.name;
    // The '=' is part of the prefix, so '--offset=16' matches and '--offsets' does not. Without a
    // value name the whole word must match: '--raw=1' finds no row.
    if (arg == name || (option.value_name && arg.rfind(name + "=", 0) == 0)) return &option;
  }
  return nullptr;
}

// The global option `argv[i]` is, with its value (taking the next argument
// for a value given apart); null when it is none. Fails when its value is
// missing.
Result<const GlobalOption*> global_option(const std::vector<std::string>& argv, std::size_t& i, std::string& value) {
  const std::string& arg = argv[i];
  for (const GlobalOption& option : kGlobalOptions) {
    const bool named = arg == option.name || (option.alias && arg == option.alias);
    switch (option.value) {
      case OptionValue::None:
        if (named) return &option;
        break;
      case OptionValue::Joined:
        // The bare option leaves value as the caller passed it, which is empty in parse_arguments.
        if (named) return &option;
        if (arg.rfind(std::string(option.name) + "=", 0) == 0) {
          // For '--wait=30' the name has 6 characters, so the value starts at index 7 and is '30'.
          value = arg.substr(std::string(option.name).size() + 1);
          return &option;
        }
        break;
      case OptionValue::Required: {
        // The index goes in by reference, so a value taken from the next word is not parsed again
        // by the caller's loop. An empty optional means this row does not match, and the search
        // goes on.
        const Result<std::optional<std::string>> v = option_value(argv, i, option.name);
        if (!v) return v.status();
        if (*v) {
          value = **v;
          return &option;
        }
        break;
      }
    }
  }
  return nullptr;
}

}  // namespace

std::span<const GlobalOption> global_options() { return kGlobalOptions; }
std::span<const CommandOption> command_options() { return kCommandOptions; }

// Gives '-q, --quiet', '--trace FILE|-' or '--wait[=SECONDS]'; the brackets mark a value that may
// be left out.
std::string option_synopsis(const GlobalOption& option) {
  std::string text = option.alias ? std::string(option.alias) + ", " + option.name : option.name;
  switch (option.value) {
    case OptionValue::None:
      break;
    case OptionValue::Required:
      text += std::string(" ") + option.value_name;
      break;
    case OptionValue::Joined:
      text += std::string("[=") + option.value_name + "]";
      break;
  }
  return text;
}

// The first step is present even when its command is empty, so the result has at least one
// element.
std::vector<Step> steps_of(const Invocation& invocation) {
  std::vector<Step> steps{{invocation.command, invocation.args}};
  steps.insert(steps.end(), invocation.next_steps.begin(), invocation.next_steps.end());
  return steps;
}

// Starts at index 1, after the program name. A missing command is no failure here: the Invocation
// comes back with an empty one, and the caller must handle that.
Result<Invocation> parse_arguments(const std::vector<std::string>& argv) {
  Invocation inv;
  bool options_end = false;
  // The step the words go to: the first one, then each after a '+'.
  std::string* command = &inv.command;
  std::vector<std::string>* args = &inv.args;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // Tested ahead of the word rules below, so a separator ends a step even after '--' or engine.
    // While the step has no command yet, it is taken as an ordinary word.
    if (arg == kStepSeparator && !command->empty()) {
      inv.next_steps.push_back({});
      // The push may move the vector's elements, so both pointers are taken afresh from the new
      // last step.
      command = &inv.next_steps.back().command;
      args = &inv.next_steps.back().args;
      options_end = false;
      continue;
    }
    // After engine, each word but the separator goes to it unread, even '--' and global options,
    // which must therefore stand before it.
    const bool takes_all = *command == "engine";
    // A lone '-' and an empty argument count as words, not options.
    if (takes_all || options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (command->empty())
        *command = arg;
      else
        args->push_back(arg);
      continue;
    }
    if (arg == "--") {
      // Holds for the current step only; the next separator clears it.
      options_end = true;
      continue;
    }
    std::string value;
    // Global options come before command options, so a name in both tables would be taken as
    // global. They are accepted in a later step too, but set the one Invocation that the steps
    // share.
    const Result<const GlobalOption*> global = global_option(argv, i, value);
    if (!global) return global.status();
    if (const GlobalOption* option = *global) {
      if (Status applied = option->apply(inv, value); !applied) return applied;
      continue;
    }
    // Looked up under the current step's command: '--offset' ahead of 'spi-read', or in a step of
    // another command, ends as an unknown option.
    if (const CommandOption* option = command_option(*command, arg)) {
      if (!option->value_name) {
        args->push_back(option->name);
        continue;
      }
      const Result<std::optional<std::string>> v = option_value(argv, i, option->name);
      if (!v) return v.status();
      // Both spellings are stored alike: '--offset 16' and '--offset=16' each become the single
      // argument '--offset=16'.
      args->push_back(std::string(option->name) + "=" + v->value_or(""));
      continue;
    }
    return Status::failure("unknown option '" + arg + "'");
  }
  // Checking the last step is enough, since a separator counts only once the step before it has a
  // command.
  if (!inv.next_steps.empty() && inv.next_steps.back().command.empty())
    return Status::failure("a '+' at the end: a command should follow it");
  return inv;
}

}  // namespace updater::cli
