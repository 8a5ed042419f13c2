/*
 * Turns the steps of an invocation into commands, checks them, and boils the results of a run down
 * to one outcome, a verdict text and the values read. find_steps() comes first, because
 * check_steps() and the functions working on results follow the command pointers it fills in. The
 * functions keep no state between calls.
 */
#include "cli/steps.h"

#include <algorithm>

namespace updater::cli {

// A step without a command gives just its arguments. Arguments are joined with plain spaces and no
// quoting, so the text is for reading, not for parsing back.
std::string step_text(const StepCommand& step) {
  std::string text = step.command ? step.command->name : "";
  for (const std::string& arg : step.args) text += " " + arg;
  return text;
}

std::string steps_text(const std::vector<StepCommand>& steps) {
  std::string text;
  for (const StepCommand& step : steps) text += (text.empty() ? "" : std::string(" ") + kStepSeparator + " ") + step_text(step);
  return text;
}

namespace {

// "program" alone; "step 2 (spi-write)" among several.
std::string step_name(std::size_t index, std::size_t total, const std::string& command) {
  if (total == 1) return command;
  return "step " + std::to_string(index + 1) + " (" + command + ")";
}

}  // namespace

Result<std::vector<StepCommand>> find_steps(const Invocation& invocation) {
  const std::vector<Step> given = steps_of(invocation);
  std::vector<StepCommand> steps;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // The plain pointer goes into the StepCommand, so the command must outlive the steps.
    const Command* command = find_command(given[i].command);
    if (!command) {
      const std::string unknown = "unknown command '" + given[i].command + "'";
      return Status::failure(given.size() > 1 ? "step " + std::to_string(i + 1) + ": " + unknown : unknown);
    }
    steps.push_back({command, given[i].args});
  }
  return steps;
}

// Stops at the first step whose arguments are refused; later steps are not looked at.
Status check_steps(const std::vector<StepCommand>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (const Status checked = steps[i].command->check(steps[i].args); !checked)
      return Status::failure(step_name(i, steps.size(), steps[i].command->name) + ": " + checked.cause());
  return {};
}

// If 2 of 3 steps ran and the second failed with "no reply", the cause becomes "step 2 (spi-write
// img.spi): no reply". No results give a default outcome.
CommandOutcome run_outcome(const std::vector<StepResult>& results, std::size_t total) {
  if (results.empty()) return {};
  CommandOutcome outcome = results.back().outcome;
  if (total == 1) return outcome;
  const std::size_t at = results.size() - 1;
  // The run's line tells the programmer after "N steps on".
  outcome.done.clear();
  outcome.where = "on";
  // A reference into the copy returned below, so the stored step results keep their own cause.
  Outcome& o = outcome.outcome;
  if (!o.succeeded()) {
    const std::string step = "step " + std::to_string(at + 1) + " (" + step_text(results[at].step) + ")";
    if (o.stopped())
      outcome.stopped_at = step;
    else
      o.cause = step + ": " + o.cause;
  }
  return outcome;
}

LinkCounters counters_since(const LinkCounters& before, const LinkCounters& now) {
  LinkCounters d;
  d.requests = now.requests - before.requests;
  d.replies = now.replies - before.replies;
  d.failed_sends = now.failed_sends - before.failed_sends;
  d.failed_fetches = now.failed_fetches - before.failed_fetches;
  return d;
}

std::string run_verdict(const CommandOutcome& outcome) {
  // An empty stopped_at, as when a single step did not set it, falls back to the plain verdict.
  if (outcome.outcome.stopped() && !outcome.stopped_at.empty()) return "stopped at " + outcome.stopped_at;
  return verdict_text(outcome.outcome);
}

std::vector<std::pair<std::string, std::string>> values_read(const std::vector<StepResult>& results) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const StepResult& r : results) {
    // Null for a command that reads no value.
    const char* name = r.step.command->reads;
    if (!name || !r.outcome.outcome.succeeded() || r.outcome.outcome.value.empty()) continue;
    const auto same = [&](const auto& v) { return v.first == name; };
    // A repeated name keeps its first place but takes the newest value: idcode, chip_serial,
    // idcode gives two entries, with idcode first and holding the third step's value.
    const auto it = std::find_if(values.begin(), values.end(), same);
    if (it != values.end())
      it->second = r.outcome.outcome.value;
    else
      values.emplace_back(name, r.outcome.outcome.value);
  }
  return values;
}

}  // namespace updater::cli
