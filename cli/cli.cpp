#include "cli/cli.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/gang.h"
#include "cli/help.h"
#include "cli/input_files.h"
#include "cli/record_target.h"
#include "cli/session.h"
#include "cli/station.h"
#include "cli/steps.h"
#include "cli/stop_signal.h"
#include "platform/terminal.h"
#include "platform/version.h"

namespace updater::cli {

namespace {

int usage_error(std::ostream& err, const std::string& message) {
  err << "usb-updater: " << message << "\nTry 'usb-updater --help'.\n";
  return kExitUsage;
}

// Text printed on standard output must have arrived: a full disk or a
// closed pipe makes the run fail.
int written(std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return kExitOk;
  err << "usb-updater: error: writing to standard output failed\n";
  return kExitFailed;
}

bool asks_for_help(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "-h" || a == "--help"; });
}

// "idcode, spi-id, chip-serial": the commands whose value --json gives.
std::string reading_commands() {
  std::string names;
  for (const Command& command : commands())
    if (command.reads) names += (names.empty() ? "" : ", ") + std::string(command.name);
  return names;
}

// --json lists programmers, gives what a command read, each of several
// steps, and the summary of several programmers.
bool json_allowed(const Invocation& invocation, const std::vector<StepCommand>& steps) {
  if (steps.size() > 1 || runs_on_several(invocation) || invocation.station) return true;
  const Command& command = *steps.front().command;
  return std::string(command.name) == "list" || command.reads;
}

}  // namespace

int run(int argc, char** argv) {
  platform::prepare_console();
  // A reader that goes away (`usb-updater program top.dat | head -2`) must
  // not end the program half-way through a job: the write fails instead,
  // the job runs to its end, and the run fails with status 1. (Windows has
  // no such signal: the write just fails there.)
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  Terminal terminal;
  terminal.out = platform::is_terminal(platform::StandardStream::Output);
  terminal.err = platform::is_terminal(platform::StandardStream::Error);
  terminal.columns = platform::terminal_columns();
  if (platform::console_of_its_own()) return run_in_own_console(argc, argv, std::cout, std::cerr, std::cin, terminal);
  return run(argc, argv, std::cout, std::cerr, terminal);
}

int run_in_own_console(int argc, char** argv, std::ostream& out, std::ostream& err, std::istream& in,
                       Terminal terminal) {
  int status = kExitOk;
  if (argc <= 1) {
    out << help_text()
        << "\nThis is the command-line tool, for a command prompt: open one in this folder and type a command, e.g.\n"
           "  usb-updater --sim idcode\n"
           "The window is usb-updater-gui.exe, in the same folder (\"USB JTAG-SPI Updater\" in the Start menu).\n";
  } else {
    status = run(argc, argv, out, err, terminal);
  }
  out << "\nPress Enter to close this window.\n" << std::flush;
  std::string line;
  std::getline(in, line);
  return status;
}

int run(int argc, char** argv, std::ostream& out, std::ostream& err, Terminal terminal) {
  const std::vector<std::string> args(argv, argv + argc);
  const Result<Invocation> parsed = parse_arguments(args);
  if (!parsed) return usage_error(err, parsed.cause());
  const Invocation& invocation = *parsed;
  if (invocation.quiet && invocation.verbose) return usage_error(err, "options -q and -v exclude each other");
  if (invocation.command == "help") {
    out << help_text();
    return written(out, err);
  }
  if (invocation.command == "version") {
    out << platform::version_text("usb-updater");
    return written(out, err);
  }
  if (invocation.command.empty()) return usage_error(err, "no command given");
  const Result<std::vector<StepCommand>> found = find_steps(invocation);
  if (!found) return usage_error(err, found.cause());
  const std::vector<StepCommand>& steps = *found;
  const Command& first = *steps.front().command;
  if (steps.size() == 1 && first.input == Input::EngineArgs && asks_for_help(invocation.args)) {
    out << engine_help_text();
    return written(out, err);
  }
  // A command on files alone touches no programmer and runs on its own.
  if (first.reach == Reach::NoProgrammer) {
    if (steps.size() > 1) return usage_error(err, std::string(first.name) + " looks at files only; it is no step of a run");
    if (runs_on_several(invocation) || !invocation.device_path.empty() || !invocation.trace_path.empty())
      return usage_error(err, std::string(first.name) + " looks at files only: --device, --all and --trace do not apply");
    if (const Status checked = first.check(invocation.args); !checked)
      return usage_error(err, std::string(first.name) + ": " + checked.cause());
    return first.offline(invocation.args, invocation.json, out, err);
  }
  if (invocation.json && !json_allowed(invocation, steps))
    return usage_error(err, "option --json is for 'list', the commands that read a value (" + reading_commands() +
                                "), several steps and several programmers at once");
  // The JSON object goes to standard output alone.
  const bool json_object = invocation.json && std::string(first.name) != "list";
  if (json_object && invocation.trace_path == "-")
    return usage_error(err, "--json and --trace - both want standard output; give the trace a file");
  if (const Status checked = check_steps(steps); !checked) return usage_error(err, checked.cause());
  if (invocation.station && invocation.wait) return usage_error(err, "--station waits for each board already; leave out --wait");
  if (invocation.station && invocation.devices.size() > 1)
    return usage_error(err, "--station takes one --device, or --all for every programmer that comes");
  // Every file the steps read must open before a programmer is touched.
  for (const StepCommand& step : steps) {
    for (const std::string& file : input_files(*step.command, step.args)) {
      if (const Status opens = readable(file); !opens) {
        err << "usb-updater: " << step.command->name << ": " << file << " cannot be read: " << opens.cause() << "\n";
        return kExitUsage;
      }
    }
  }

  // "--trace -" puts the trace on standard output; the log moves aside.
  const bool trace_on_output = invocation.trace_path == "-";
  if (trace_on_output) terminal.out = terminal.err;
  // A target that cannot take records is known before the first board.
  std::unique_ptr<RecordTarget> records;
  if (!invocation.record_targets.empty()) {
    Result<std::unique_ptr<RecordTarget>> opened = open_record_targets(invocation.record_targets, invocation.spool);
    if (!opened) {
      err << "usb-updater: cannot keep records: " << opened.cause() << "\n";
      return kExitFailed;
    }
    records = std::move(*opened);
  }
  // A station takes two requests: the first ends its loop, the second
  // stops its boards.
  const StopSignals stop_signals(invocation.station ? 2 : 1);
  if (invocation.station) {
    try {
      return run_station(invocation, steps, out, err, terminal, records.get());
    } catch (const std::exception& e) {
      err << "usb-updater: error: " << e.what() << "\n";
      return kExitFailed;
    }
  }
  if (invocation.wait)
    if (const int waited = wait_for_programmer(invocation, err); waited != kExitOk) return waited;
  if (runs_on_several(invocation)) {
    try {
      return run_on_several(invocation, steps, out, err, terminal, records.get());
    } catch (const std::exception& e) {
      err << "usb-updater: error: " << e.what() << "\n";
      return kExitFailed;
    }
  }
  if (json_object) terminal.out = terminal.err;
  ConsoleView console(trace_on_output || json_object ? err : out, err, terminal);
  console.set_quiet(invocation.quiet);
  try {
    Session session(invocation, console, out);
    session.set_records(records.get());
    if (const Status prepared = session.prepare(steps); !prepared) {
      err << "usb-updater: " << prepared.cause() << "\n";
      return source_refusal_status();
    }
    return session.run(steps);
  } catch (const std::exception& e) {
    err << "usb-updater: error: " << e.what() << "\n";
    return kExitFailed;
  }
}

}  // namespace updater::cli
