#pragma once
// One run of the CLI on one programmer: the source of programmers
// (simulated boards or USB), the trace, and the application started on them.

#include <fstream>
#include <functional>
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
#include "cli/record_target.h"
#include "cli/steps.h"
#include "platform/clock.h"

namespace updater::cli {

// The programmers of a run: the --sim boards, or the USB ones. A board whose
// folder another run holds waits for it (board_lock=wait), `say` telling so
// once, until Ctrl-C asks to stop.
SourceOptions source_options(const Invocation& invocation, std::function<void(const std::string& line)> say);
// The exit status of a run whose programmers could not be set up: 130 when
// Ctrl-C ended the wait for a board folder, else 2.
int source_refusal_status();
// The programmers of a run that tells everything on `err`: a wait for a
// board folder, or why there are none (null, with the exit status in
// `status`).
std::unique_ptr<ProgrammerSource> open_source(const Invocation& invocation, std::ostream& err, int& status);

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
  // may use and opens the trace; fails with a one-line message, before any
  // transfer.
  Status prepare(const std::vector<StepCommand>& steps);
  // Starts the application (the first device scan) and runs the steps in
  // order on its connection, up to the first that does not succeed;
  // returns the exit status. Each of several steps ends with its own
  // outcome line; the last line on the error stream is the run's outcome.
  // The boards keep what the run wrote.
  int run(const std::vector<StepCommand>& steps);

  // A session on a given backend whose lines are not prefixed with the
  // programmer's name (one station) names it in its lines itself.
  void name_the_programmer() { prefixed_ = false; }
  // Keeps a record of the run in `target` before its last line; with one,
  // a run whose steps do not read the IDCODE reads it first.
  void set_records(RecordTarget* target) { records_ = target; }
  // How many stop requests (Ctrl-C) stop an operation: 1, or 2 in a
  // station, whose first one only ends its loop.
  // `first_note` is said once when a request below that count comes in.
  void set_stop_after(int requests, std::string first_note) {
    stop_after_ = requests;
    first_note_ = std::move(first_note);
  }
  // The number {n} stands for in an spi-read file name (1 unless set).
  void set_board_number(std::size_t n) { board_number_ = n; }

  // Why the steps are refused with several programmers attached and none
  // chosen: they are listed, with how to choose one (and, where the steps
  // run on several at once and `offer_all`, how to run them on all).
  static std::string several_programmers_refusal(const std::vector<StepCommand>& steps,
                                                 const std::vector<platform::HidDeviceInfo>& found,
                                                 bool offer_all = true);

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
  Status choose_device(const std::vector<StepCommand>& steps);
  Status check_trace_target(const std::vector<StepCommand>& steps) const;
  void report_connection(const std::vector<StepCommand>& steps);
  StepResult run_step(const StepCommand& step);
  Status open_trace();
  std::string missing_programmer_hint();
  void report_operation(const Outcome& outcome);
  bool stop_signalled();
  // Each sets `failure` when the run could not keep what it wrote.
  void save_boards(std::string& failure);
  // Why the trace is not whole, flushed; empty when it is.
  std::string trace_failure();
  void check_trace(std::string& failure);

  std::string command_text(const std::vector<StepCommand>& steps) const;
  std::string outcome_line(const std::string& subject, const CommandOutcome& outcome,
                           std::chrono::steady_clock::duration took) const;
  void print_json(const std::vector<StepCommand>& steps);
  // Fails with the reason when the record could not be kept.
  Status keep_record(std::chrono::system_clock::time_point started, std::size_t total_steps);

  const Invocation& invocation_;
  ConsoleView& console_;
  std::ostream& standard_output_;
  std::ofstream trace_file_;
  std::ostream* trace_ = nullptr;  // the trace file or standard output; null: no trace
  std::unique_ptr<ProgrammerSource> source_;
  std::unique_ptr<DeviceFilter> filter_;
  std::unique_ptr<platform::Clock> own_clock_;
  platform::HidBackend* given_backend_ = nullptr;  // a session on one of several programmers
  bool prefixed_ = false;  // each line carries the programmer's name already
  platform::Clock* clock_ = nullptr;
  std::unique_ptr<Application> app_;
  CommandOutcome outcome_;
  std::vector<StepResult> step_results_;
  std::chrono::steady_clock::duration elapsed_{};
  std::string used_programmer_;  // the path the command started on
  std::size_t board_number_ = 1;
  RecordTarget* records_ = nullptr;
  int stop_after_ = 1;
  std::string first_note_;
  bool stop_seen_ = false;
};

}  // namespace updater::cli
