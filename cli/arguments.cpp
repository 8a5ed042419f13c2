#include "cli/arguments.h"

#include <optional>

namespace updater::cli {

std::optional<std::string> option_value(const std::vector<std::string>& argv, std::size_t& i,
                                        const std::string& name, std::string& error) {
  const std::string& arg = argv[i];
  if (arg == name) {
    if (i + 1 >= argv.size()) {
      error = "option " + name + " needs a value";
      return std::string();
    }
    return argv[++i];
  }
  if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  return std::nullopt;
}

namespace {

// Options of one command, given after it. They go to the command's
// arguments as "--name", or "--name=VALUE" whichever way the value came.
struct CommandOption {
  const char* command;
  const char* name;
  bool takes_value;
};
constexpr CommandOption kCommandOptions[] = {
    {"spi-read", "--offset", true}, {"spi-read", "--length", true}, {"spi-verify", "--padding", false},
    {"spi-write", "--verify", false}, {"spi-write", "--padding", false},
    {"remote-bitbang", "--listen", true}, {"remote-bitbang", "--port", true},
};

const CommandOption* command_option(const std::string& command, const std::string& arg) {
  for (const CommandOption& option : kCommandOptions) {
    if (command != option.command) continue;
    const std::string name = option.name;
    if (arg == name || (option.takes_value && arg.rfind(name + "=", 0) == 0)) return &option;
  }
  return nullptr;
}

}  // namespace

bool parse_arguments(const std::vector<std::string>& argv, Invocation& inv, std::string& error) {
  bool options_end = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    const bool takes_all = inv.command == "engine";
    if (takes_all || options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (inv.command.empty())
        inv.command = arg;
      else
        inv.args.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      if (inv.command.empty()) inv.command = "help";
      continue;
    }
    if (arg == "--fast-link") {
      inv.fast_link = true;
      continue;
    }
    if (arg == "--version") {
      if (inv.command.empty()) inv.command = "version";
      continue;
    }
    if (arg == "-q" || arg == "--quiet") {
      inv.quiet = true;
      continue;
    }
    if (arg == "-v" || arg == "--verbose") {
      inv.verbose = true;
      continue;
    }
    if (arg == "--all") {
      inv.all = true;
      continue;
    }
    if (arg == "--json") {
      inv.json = true;
      continue;
    }
    if (arg == "--sim" || arg.rfind("--sim=", 0) == 0) {
      inv.simulate = true;
      inv.sim_boards.push_back(arg == "--sim" ? std::string() : arg.substr(6));
      continue;
    }
    if (auto v = option_value(argv, i, "--trace", error)) {
      if (!error.empty()) return false;
      if (v->empty()) {
        error = "option --trace needs a file name";
        return false;
      }
      inv.trace_path = *v;
      continue;
    }
    if (auto v = option_value(argv, i, "--device", error)) {
      if (!error.empty()) return false;
      if (v->empty()) {
        error = "option --device needs a device path or serial number";
        return false;
      }
      if (inv.devices.empty()) inv.device_path = *v;
      inv.devices.push_back(*v);
      continue;
    }
    if (const CommandOption* option = command_option(inv.command, arg)) {
      if (!option->takes_value) {
        inv.args.push_back(option->name);
        continue;
      }
      const std::optional<std::string> v = option_value(argv, i, option->name, error);
      if (!error.empty()) return false;
      inv.args.push_back(std::string(option->name) + "=" + *v);
      continue;
    }
    error = "unknown option '" + arg + "'";
    return false;
  }
  return true;
}

}  // namespace updater::cli
