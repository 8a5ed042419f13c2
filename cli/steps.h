#pragma once
// A run of several steps on one connection: "program top.dat + spi-write
// img.spi --verify + chip-serial". Each step is a command with the
// arguments it takes alone; the run stops at the first step that does not
// succeed.

#include <chrono>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "cli/arguments.h"
#include "cli/commands.h"

namespace updater::cli {

struct StepCommand {
  const Command* command = nullptr;
  std::vector<std::string> args;
};

// The command and its arguments as typed: "spi-write img.spi --verify".
std::string step_text(const StepCommand& step);
// The steps as one command line would give them, '+' between them.
std::string steps_text(const std::vector<StepCommand>& steps);

// Finds the command of every step; fails with a message naming the step.
Result<std::vector<StepCommand>> find_steps(const Invocation& invocation);
// Checks every step's arguments; fails with a message naming the step.
Status check_steps(const std::vector<StepCommand>& steps);

// How one step ended, what it read, and what it cost.
struct StepResult {
  StepCommand step;
  CommandOutcome outcome;
  LinkCounters transfers;
  std::chrono::steady_clock::duration elapsed{};
};

// How a run of `total` steps ended, from the results of those that ran: the
// last one's outcome, a failure or stop naming its step when there are
// several ("step 2 (spi-write img.spi): CAUSE").
CommandOutcome run_outcome(const std::vector<StepResult>& results, std::size_t total);

// The verdict of a run's outcome: as verdict_text, and a stopped run of
// several steps names its step ("stopped at step 2 (spi-write img.spi)").
std::string run_verdict(const CommandOutcome& outcome);

// What a step cost: the counters now less those before it.
LinkCounters counters_since(const LinkCounters& before, const LinkCounters& now);

// The value each reading step read, by name ("idcode", "chip_serial"), the
// last one of each name; only the steps that succeeded.
std::vector<std::pair<std::string, std::string>> values_read(const std::vector<StepResult>& results);

}  // namespace updater::cli
