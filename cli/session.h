#pragma once
// One run of the CLI on one programmer: the source of programmers
// (simulated boards or USB), the trace, and the application started on them.

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/setup/programmer_source.h"
#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/device_filter.h"
#include "cli/steps.h"
#include "platform/clock.h"

namespace updater::cli {

class Session {
 public:
  // `standard_output` takes the trace of "--trace -".
  Session(const Invocation& invocation, ConsoleView& console, std::ostream& standard_output);
  // A session on one programmer of several run at once: it sees only
  // `backend`'s device and waits on `clock`; it has no boards or trace of
  // its own (prepare is not called).
  Session(const Invocation& invocation, ConsoleView& console, platform::HidBackend& backend, platform::Clock& clock);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Builds the source of programmers, checks which programmer the steps
  // may use and opens the trace; false with a one-line message, before any
  // transfer.
  bool prepare(const std::vector<StepCommand>& steps, std::string& error);
  // Starts the application (the first device scan) and runs the steps in
  // order on its connection, up to the first that does not succeed;
  // returns the exit status. Each of several steps ends with its own
  // outcome line; the last line on the error stream is the run's outcome.
  // The boards keep what the run wrote.
  int run(const std::vector<StepCommand>& steps);

  // After run: how the run ended, each step that ran, on which programmer,
  // and what it cost.
  const CommandOutcome& outcome() const { return outcome_; }
  const std::vector<StepResult>& step_results() const { return step_results_; }
  const std::string& used_programmer() const { return used_programmer_; }
  // The connection the steps ran on; null when none was made.
  const Connection* connection() const;
  LinkCounters transfers() const;

 private:
  platform::HidBackend& backend();
  platform::HidBackend& unfiltered_backend();
  bool choose_device(const std::vector<StepCommand>& steps, std::string& error);
  bool check_trace_target(const std::vector<StepCommand>& steps, std::string& error) const;
  void report_connection(const std::vector<StepCommand>& steps);
  StepResult run_step(const StepCommand& step);
  bool open_trace(std::string& error);
  std::string missing_programmer_hint();
  void report_operation(const Outcome& outcome);
  bool stop_signalled();
  // Each sets `failure` when the run could not keep what it wrote.
  void save_boards(std::string& failure);
  void check_trace(std::string& failure);
  std::string several_programmers_refusal(const std::vector<StepCommand>& steps,
                                          const std::vector<platform::HidDeviceInfo>& found) const;
  std::string command_text(const std::vector<StepCommand>& steps) const;
  std::string outcome_line(const std::string& subject, const CommandOutcome& outcome) const;
  void print_json(const std::vector<StepCommand>& steps);

  const Invocation& invocation_;
  ConsoleView& console_;
  std::ostream& standard_output_;
  std::ofstream trace_file_;
  std::ostream* trace_ = nullptr;  // the trace file or standard output; null: no trace
  std::unique_ptr<ProgrammerSource> source_;
  std::unique_ptr<DeviceFilter> filter_;
  std::unique_ptr<platform::Clock> own_clock_;
  platform::HidBackend* given_backend_ = nullptr;  // a session on one of several programmers
  platform::Clock* clock_ = nullptr;
  std::unique_ptr<Application> app_;
  CommandOutcome outcome_;
  std::vector<StepResult> step_results_;
  std::chrono::steady_clock::duration elapsed_{};
  std::string used_programmer_;  // the path the command started on
  bool stop_seen_ = false;
};

}  // namespace updater::cli
