#include "cli/station.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <thread>

#include "app/setup/programmer_source.h"
#include "cli/board_json.h"
#include "cli/console.h"
#include "cli/device_filter.h"
#include "cli/one_device.h"
#include "cli/session.h"
#include "cli/stop_signal.h"

namespace updater::cli {

std::chrono::milliseconds poll_interval(bool simulated) {
  return simulated ? std::chrono::milliseconds(10) : std::chrono::milliseconds(250);
}

Waited wait_until(const std::function<bool()>& ready, std::chrono::milliseconds poll,
                  std::optional<std::chrono::steady_clock::duration> limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (StopSignals::requested()) return Waited::Stopped;
    if (ready()) return Waited::Ready;
    if (limit && std::chrono::steady_clock::now() - start >= *limit) return Waited::TimedOut;
    std::this_thread::sleep_for(poll);
  }
}

namespace {

// The boards so far: how many, how many passed, and the others by cause.
class Tally {
 public:
  void add(const CommandOutcome& outcome) {
    ++boards_;
    if (outcome.outcome.succeeded()) {
      ++passed_;
      return;
    }
    if (outcome.outcome.stopped()) stopped_ = true;
    const std::string cause = run_verdict(outcome);
    for (auto& [text, count] : causes_)
      if (text == cause) {
        ++count;
        return;
      }
    causes_.emplace_back(cause, 1);
  }
  // "3 boards: 2 passed, 1 failed".
  std::string counts() const {
    return std::to_string(boards_) + (boards_ == 1 ? " board: " : " boards: ") + std::to_string(passed_) +
           " passed, " + std::to_string(boards_ - passed_) + " failed";
  }
  const std::vector<std::pair<std::string, int>>& causes() const { return causes_; }
  int status() const {
    if (stopped_) return kExitStopped;
    return passed_ == boards_ ? kExitOk : kExitFailed;
  }

 private:
  int boards_ = 0;
  int passed_ = 0;
  bool stopped_ = false;
  std::vector<std::pair<std::string, int>> causes_;  // in the order first seen
};

std::string named(const platform::HidDeviceInfo& info) {
  return info.path + (info.serial_number.empty() ? "" : " (" + info.serial_number + ")");
}

bool present(platform::HidBackend& backend, const std::string& path) {
  for (const platform::HidDeviceInfo& info : programmers_of(backend))
    if (info.path == path) return true;
  return false;
}

// One station on one programmer at a time.
class Station {
 public:
  Station(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out, std::ostream& err,
          Terminal terminal, RecordTarget* records)
      : invocation_(invocation), steps_(steps), out_(out), err_(err), terminal_(terminal), records_(records) {}

  int run() {
    std::string error;
    source_ = ProgrammerSource::create({invocation_.simulate, invocation_.sim_boards}, error);
    if (!source_) return usage(error);
    platform::HidBackend* backend = &source_->backend();
    std::unique_ptr<DeviceFilter> filter;
    if (!invocation_.device_path.empty()) {
      filter = std::make_unique<DeviceFilter>(*backend, invocation_.device_path);
      backend = filter.get();
    }
    const std::chrono::milliseconds poll = poll_interval(source_->simulated());
    for (;;) {
      note("usb-updater: station: waiting for a programmer (Ctrl-C ends the station)");
      std::vector<platform::HidDeviceInfo> found;
      if (wait_until([&] { return !(found = programmers_of(*backend)).empty(); }, poll) != Waited::Ready) break;
      // As a run on one programmer is refused.
      if (found.size() > 1) return usage(Session::several_programmers_refusal(steps_, found, false));
      run_board(*backend, found.front());
      if (StopSignals::requested()) break;
      note("usb-updater: station: waiting for " + found.front().path + " to leave");
      if (wait_until([&] { return !present(*backend, found.front().path); }, poll) != Waited::Ready) break;
    }
    return finish();
  }

 private:
  int usage(const std::string& why) {
    err_ << "usb-updater: " << why << "\n";
    return kExitUsage;
  }

  void note(const std::string& line) {
    if (!invocation_.quiet) err_ << line << "\n" << std::flush;
  }

  void run_board(platform::HidBackend& backend, const platform::HidDeviceInfo& info) {
    const std::size_t board = ++boards_;
    CommandOutcome outcome;
    std::string open_error;
    std::shared_ptr<platform::HidDevice> device = backend.open(info, open_error);
    BoardReport report;
    report.info = info;
    report.total_steps = steps_.size();
    std::vector<StepResult> results;
    if (!device) {
      outcome.outcome = Outcome::failure(steps_.front().command->name, "cannot open it: " + open_error);
    } else {
      // With --json the log goes to standard error, the board's object to
      // standard output.
      Terminal terminal = terminal_;
      if (invocation_.json) terminal.out = terminal.err;
      ConsoleView console(invocation_.json ? err_ : out_, err_, terminal);
      console.set_quiet(invocation_.quiet);
      OneDevice one(info, device);
      const std::unique_ptr<platform::Clock> clock = source_->make_clock();
      Session session(invocation_, console, one, *clock);
      session.name_the_programmer();
      session.set_records(records_);
      session.set_board_number(board);
      session.set_stop_after(2, "usb-updater: station: ending after this board; Ctrl-C again stops it at its next "
                                "safe point");
      session.run(steps_);
      outcome = session.outcome();
      results = session.step_results();
      report.transfers = session.transfers();
    }
    std::string error;
    if (!source_->save_boards(error)) err_ << "usb-updater: error: saving the simulated board failed: " << error << "\n";
    tally_.add(outcome);
    if (invocation_.json) {
      report.steps = &results;
      report.outcome = outcome;
      out_ << board_json(report) << "\n" << std::flush;
    }
    err_ << "usb-updater: board " << board << " on " << named(info) << ": " << run_verdict(outcome) << "; "
         << tally_.counts() << "\n"
         << std::flush;
  }

  int finish() {
    err_ << "usb-updater: station: " << tally_.counts() << "\n";
    for (const auto& [cause, count] : tally_.causes()) err_ << "usb-updater: station: " << count << " " << cause << "\n";
    err_.flush();
    out_.flush();
    if (!out_) {
      err_ << "usb-updater: error: writing to standard output failed\n";
      return kExitFailed;
    }
    return tally_.status();
  }

  const Invocation& invocation_;
  const std::vector<StepCommand>& steps_;
  std::ostream& out_;
  std::ostream& err_;
  Terminal terminal_;
  RecordTarget* records_;
  std::unique_ptr<ProgrammerSource> source_;
  std::size_t boards_ = 0;
  Tally tally_;
};

}  // namespace

int wait_for_programmer(const Invocation& invocation, std::ostream& err) {
  std::string error;
  const std::unique_ptr<ProgrammerSource> source =
      ProgrammerSource::create({invocation.simulate, invocation.sim_boards}, error);
  if (!source) {
    err << "usb-updater: " << error << "\n";
    return kExitUsage;
  }
  DeviceFilter filter(source->backend(), invocation.device_path);
  platform::HidBackend& backend = invocation.device_path.empty() ? source->backend() : filter;
  if (!invocation.quiet) err << "usb-updater: waiting for a programmer\n" << std::flush;
  std::optional<std::chrono::steady_clock::duration> limit;
  if (invocation.wait_seconds > 0)
    limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(invocation.wait_seconds));
  switch (wait_until([&] { return !programmers_of(backend).empty(); }, poll_interval(source->simulated()), limit)) {
    case Waited::Ready:
      return kExitOk;
    case Waited::Stopped:
      err << "usb-updater: stopped while waiting for a programmer\n";
      return kExitStopped;
    case Waited::TimedOut:
      break;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", invocation.wait_seconds);
  err << "usb-updater: no programmer came within " << seconds << " s\n";
  return kExitFailed;
}

int run_station(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out,
                std::ostream& err, Terminal terminal, RecordTarget* records) {
  if (!invocation.trace_path.empty()) {
    err << "usb-updater: --trace is for one run; a station runs one board after another\n";
    return kExitUsage;
  }
  Station station(invocation, steps, out, err, terminal, records);
  return station.run();
}

}  // namespace updater::cli
