/*
 * Runs a list of steps on board after board as programmers are plugged in, and adds up how the
 * boards ended. Station takes one programmer at a time on the calling thread; SlotStation gives
 * each programmer a slot and a thread, while the calling thread alone lists, opens, reports and
 * tallies. In both, a device found is opened, a Session runs the steps on it, and its outcome goes
 * into the Tally before the result line is printed, so the count includes that board. A programmer
 * has to disappear from the list before a board on the same path is run again. Stop requests are
 * polled between these stages.
 */
#include "cli/station.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <memory>
#include <ostream>
#include <thread>

#include "app/setup/programmer_source.h"
#include "cli/board_json.h"
#include "cli/console.h"
#include "cli/device_filter.h"
#include "cli/exit_codes.h"
#include "cli/line_buffer.h"
#include "cli/one_device.h"
#include "cli/session.h"
#include "cli/stop_signal.h"

namespace updater::cli {

std::chrono::milliseconds poll_interval(bool simulated) {
  return simulated ? std::chrono::milliseconds(10) : std::chrono::milliseconds(250);
}

// The order of the checks matters: a stop wins over readiness, and readiness wins over the limit.
// A device that shows up on the last look is therefore still Ready, and a limit of zero still
// gives one look. The limit is tested once per round, so the wait can overrun it by about one poll
// interval.
Waited wait_until(const std::function<bool()>& ready, std::chrono::milliseconds poll,
                  std::optional<std::chrono::steady_clock::duration> limit) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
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
    // Once set this stays set, so one stopped board decides the exit status whatever the later
    // boards do.
    if (outcome.outcome.stopped()) stopped_ = true;
    // Causes are grouped by their text: two boards with the same verdict share one entry with
    // count 2, while a difference of one character makes a new entry.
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
    // A stopped board counts as failed here, because failed is whatever did not pass: one stopped
    // board gives "1 board: 0 passed, 1 failed".
    return std::to_string(boards_) + (boards_ == 1 ? " board: " : " boards: ") + std::to_string(passed_) +
           " passed, " + std::to_string(boards_ - passed_) + " failed";
  }
  const std::vector<std::pair<std::string, int>>& causes() const { return causes_; }
  // Stopped takes precedence over failed. With no boards at all 0 equals 0, so a station ended
  // before its first board returns kExitOk.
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

// Takes a fresh list at each call and compares paths alone, so another programmer that comes on
// the same path between two looks counts as the first one still being there.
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
    Result<std::unique_ptr<ProgrammerSource>> made =
        ProgrammerSource::create(source_options(invocation_, [this](const std::string& line) { note(line); }));
    if (!made) {
      usage(made.cause());
      return source_refusal_status();
    }
    source_ = std::move(*made);
    platform::HidBackend* backend = &source_->backend();
    // Declared outside the if because backend may point into it for the rest of run().
    std::unique_ptr<DeviceFilter> filter;
    if (!invocation_.device_path.empty()) {
      filter = std::make_unique<DeviceFilter>(*backend, invocation_.device_path);
      backend = filter.get();
    }
    const std::chrono::milliseconds poll = poll_interval(source_->simulated());
    for (;;) {
      note("usb-updater: station: waiting for a programmer (Ctrl-C ends the station)");
      std::vector<platform::HidDeviceInfo> found;
      // The lambda stores each list in found before testing it, so after Ready found holds the
      // very list that ended the wait and front() exists.
      if (wait_until([&] { return !(found = programmers_of(*backend)).empty(); }, poll) != Waited::Ready) break;
      // As a run on one programmer is refused.
      if (found.size() > 1) return usage(Session::several_programmers_refusal(steps_, found, false));
      run_board(*backend, found.front());
      // Leaves before the note about waiting for the programmer, which would be misleading once a
      // stop is asked; the board just run is already in the tally.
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

  // Takes one board from opening to its result line. A device that cannot be opened is a failed
  // board too, so it is tallied and the caller then waits for it to leave instead of trying it
  // again at each poll.
  void run_board(platform::HidBackend& backend, const platform::HidDeviceInfo& info) {
    // Board numbers start at 1 and are used up by boards that fail to open as well.
    const std::size_t board = ++boards_;
    CommandOutcome outcome;
    const Result<std::shared_ptr<platform::HidDevice>> opened = backend.open(info);
    const std::shared_ptr<platform::HidDevice> device = opened ? *opened : nullptr;
    BoardReport report;
    report.info = info;
    report.total_steps = steps_.size();
    // Lives outside the else branch because the report points at it after the session is gone.
    std::vector<StepResult> results;
    if (!device) {
      // Charged to the first step, so steps_ must not be empty.
      outcome.outcome = Outcome::failure(steps_.front().command->name, "cannot open it: " + opened.cause());
    } else {
      // With --json the log goes to standard error, the board's object to
      // standard output.
      Terminal terminal = terminal_;
      // The console's output stream becomes err_ below, so its terminal flag has to follow. The
      // change is made on a local copy, leaving terminal_ as it was for the next board.
      if (invocation_.json) terminal.out = terminal.err;
      ConsoleView console(invocation_.json ? err_ : out_, err_, terminal);
      console.set_quiet(invocation_.quiet);
      // The console, this device wrapper and the clock are declared before the session that uses
      // them, so they are destroyed after it.
      OneDevice one(info, device);
      const std::unique_ptr<platform::Clock> clock = source_->make_clock();
      Session session(invocation_, console, one, *clock);
      session.name_the_programmer();
      session.set_records(records_);
      session.set_board_number(board);
      // Two requests are needed to stop the board itself. After the first one the steps run on,
      // and run() leaves its loop when this board is done.
      session.set_stop_after(2, "usb-updater: station: ending after this board; Ctrl-C again stops it at its next "
                                "safe point");
      session.run(steps_);
      // Results are copied out here because the session ends with this block.
      outcome = session.outcome();
      results = session.step_results();
      report.transfers = session.transfers();
    }
    // Saved after each board, so a station that ends abruptly later keeps the boards done so far.
    // A failed save is reported but does not change the board's outcome.
    if (const Status saved = source_->save_boards(); !saved)
      err_ << "usb-updater: error: saving the simulated board failed: " << saved.cause() << "\n";
    tally_.add(outcome);
    if (invocation_.json) {
      // When the device could not be opened results is empty, so the object has no steps, while
      // total_steps still tells how many were asked for.
      report.steps = &results;
      report.outcome = outcome;
      out_ << board_json(report) << "\n" << std::flush;
    }
    // Written even when quiet is set, unlike the lines that go through note().
    err_ << "usb-updater: board " << board << " on " << named(info) << ": " << run_verdict(outcome) << "; "
         << tally_.counts() << "\n"
         << std::flush;
  }

  // Reached when a wait or a board ended in a stop; prints the summary and picks the exit status.
  int finish() {
    err_ << "usb-updater: station: " << tally_.counts() << "\n";
    for (const auto& [cause, count] : tally_.causes()) err_ << "usb-updater: station: " << count << " " << cause << "\n";
    err_.flush();
    out_.flush();
    // Stream errors stick, so this also catches a write that failed on an earlier board. Lost
    // output makes the station fail even if every board passed.
    if (!out_) {
      err_ << "usb-updater: error: writing to standard output failed\n";
      return kExitFailed;
    }
    return tally_.status();
  }

  // The references are not owned: the invocation, the steps and both streams must outlive the
  // station.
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


// The lines of every board at once, each complete line under its
// programmer's name, written under one lock; the station's own lines too.
class SharedOutput {
 public:
  SharedOutput(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  // The lock covers the text, the line end and the flush, so lines from different boards cannot
  // mix. One mutex serves both streams, since both may end up on the same screen.
  void write(bool error_stream, const std::string& line) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::ostream& stream = error_stream ? err_ : out_;
    stream << line << "\n" << std::flush;
  }

 private:
  std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
};

// With --all: every programmer that comes is a board of its own, run on a
// thread of its own beside the others; each is waited for to leave on its
// own. Devices are listed and opened on the calling thread only.
class SlotStation {
 public:
  SlotStation(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out,
              std::ostream& err, RecordTarget* records)
      : invocation_(invocation), steps_(steps), output_(out, err), records_(records) {}

  // Each round of the loop lists the devices once and uses that one list both to drop old slots
  // and to start new ones, so the two decisions cannot disagree.
  int run() {
    Result<std::unique_ptr<ProgrammerSource>> made = ProgrammerSource::create(
        source_options(invocation_, [this](const std::string& line) { output_.write(true, line); }));
    if (!made) {
      output_.write(true, "usb-updater: " + made.cause());
      return source_refusal_status();
    }
    source_ = std::move(*made);
    platform::HidBackend& backend = source_->backend();
    const std::chrono::milliseconds poll = poll_interval(source_->simulated());
    note("usb-updater: station: waiting for programmers (Ctrl-C ends the station)");
    bool ending = false;
    for (;;) {
      // The flag latches, so the notice is printed once for the whole station. From here on no
      // board is started, but the loop keeps going to collect those still running.
      if (!ending && StopSignals::requested()) {
        ending = true;
        note("usb-updater: station: ending after the boards in progress; Ctrl-C again stops them at their next "
             "safe point");
      }
      const std::vector<platform::HidDeviceInfo> found = programmers_of(backend);
      // Comes before the slots are dropped, so a board whose programmer is already gone can be
      // reported and removed in the same round.
      report_finished();
      // A board done leaves its slot once its programmer is gone.
      std::erase_if(slots_, [&](const std::unique_ptr<Slot>& slot) {
        // A slot not yet reported stays even if its programmer has vanished, because its thread
        // still works through a pointer to it.
        return slot->reported && !is_listed(found, slot->info.path);
      });
      // With no slots none_of is true, so an idle station ends at once. Slots already reported do
      // not hold it up: their programmers need not leave.
      if (ending && std::none_of(slots_.begin(), slots_.end(), [](const auto& s) { return !s->reported; })) break;
      // A finished board keeps its slot while it stays plugged in, and has_slot() then prevents a
      // second run on it.
      if (!ending)
        for (const platform::HidDeviceInfo& info : found)
          if (!has_slot(info.path)) start(backend, info);
      std::this_thread::sleep_for(poll);
    }
    // Done once at the end, when each worker has been joined and no board is still changing.
    if (const Status saved = source_->save_boards(); !saved)
      output_.write(true, "usb-updater: error: saving the simulated board failed: " + saved.cause());
    output_.write(true, "usb-updater: station: " + tally_.counts());
    for (const auto& [cause, count] : tally_.causes())
      output_.write(true, "usb-updater: station: " + std::to_string(count) + " " + cause);
    return tally_.status();
  }

 private:
  // One board and its thread. The worker fills outcome, results and transfers and then sets done;
  // the calling thread reads them after it has seen done. The worker holds a plain pointer to the
  // slot, so the slot is kept in a unique_ptr and its address stays put when the vector grows or
  // shrinks.
  struct Slot {
    platform::HidDeviceInfo info;
    std::string name;
    std::size_t board = 0;
    std::shared_ptr<platform::HidDevice> device;
    std::thread worker;
    // Atomic because the worker sets it while the calling thread polls it.
    std::atomic<bool> done{false};
    // Needs no atomic: the calling thread alone reads and writes it.
    bool reported = false;
    CommandOutcome outcome;
    std::vector<StepResult> results;
    LinkCounters transfers;
  };

  void note(const std::string& line) {
    if (!invocation_.quiet) output_.write(true, line);
  }
  static bool is_listed(const std::vector<platform::HidDeviceInfo>& found, const std::string& path) {
    return std::any_of(found.begin(), found.end(), [&](const auto& info) { return info.path == path; });
  }
  bool has_slot(const std::string& path) const {
    return std::any_of(slots_.begin(), slots_.end(), [&](const auto& slot) { return slot->info.path == path; });
  }

  void start(platform::HidBackend& backend, const platform::HidDeviceInfo& info) {
    auto slot = std::make_unique<Slot>();
    slot->info = info;
    slot->name = short_name(info);
    slot->board = ++boards_;
    const Result<std::shared_ptr<platform::HidDevice>> opened = backend.open(info);
    if (opened) slot->device = *opened;
    if (!slot->device) {
      slot->outcome.outcome = Outcome::failure(steps_.front().command->name, "cannot open it: " + opened.cause());
      // No thread is started, so the slot is marked done here and report_finished() handles it
      // like a board that ran.
      slot->done = true;
    } else {
      // The worker may begin before the slot is in slots_. That does no harm, as moving the
      // unique_ptr leaves the Slot where it is.
      slot->worker = std::thread(&SlotStation::run_board, this, slot.get());
    }
    slots_.push_back(std::move(slot));
  }

  // On the slot's own thread: the steps on its programmer.
  void run_board(Slot* slot) {
    {
      // This inner block ends before done is set, so the session, console and line buffers are
      // gone by the time the calling thread takes the board as finished.
      const std::string prefix = "[" + slot->name + "] ";
      // With --json the flag is true and the board's log goes to the error stream, leaving
      // standard output to the result objects.
      LineBuffer out_lines([&](std::string line) { output_.write(invocation_.json, prefix + line); });
      LineBuffer err_lines([&](std::string line) { output_.write(true, prefix + line); });
      std::ostream out(&out_lines), err(&err_lines);
      // A default Terminal has both flags false: several boards share the screen, so no one board
      // may draw a live last line on it.
      ConsoleView console(out, err, Terminal{});
      console.set_quiet(invocation_.quiet);
      OneDevice one(slot->info, slot->device);
      const std::unique_ptr<platform::Clock> clock = source_->make_clock();
      // An exception that left a thread function would end the whole program and the other boards
      // with it, so here it becomes this board's failure.
      try {
        Session session(invocation_, console, one, *clock);
        session.set_records(records_);
        session.set_board_number(slot->board);
        session.set_stop_after(2, "");
        session.run(steps_);
        slot->outcome = session.outcome();
        slot->results = session.step_results();
        slot->transfers = session.transfers();
      } catch (const std::exception& e) {
        slot->outcome.outcome = Outcome::failure(steps_.front().command->name, e.what());
      }
    }
    // Must be the last write to the slot: it publishes the results written above to the thread
    // that reads done.
    slot->done = true;
  }

  // The boards that ended since the last look: their result lines.
  void report_finished() {
    for (const std::unique_ptr<Slot>& slot : slots_) {
      // Reported slots are skipped, so a board is tallied once however long its programmer stays
      // plugged in.
      if (slot->reported || !slot->done) continue;
      // A slot whose device did not open has no thread and is not joinable. For the others the
      // join is short, since setting done is the worker's last statement.
      if (slot->worker.joinable()) slot->worker.join();
      slot->reported = true;
      tally_.add(slot->outcome);
      if (invocation_.json) {
        BoardReport report;
        report.info = slot->info;
        report.steps = &slot->results;
        report.total_steps = steps_.size();
        report.outcome = slot->outcome;
        report.transfers = slot->transfers;
        output_.write(false, board_json(report));
      }
      output_.write(true, "usb-updater: board " + std::to_string(slot->board) + " on " + named(slot->info) + ": " +
                              run_verdict(slot->outcome) + "; " + tally_.counts());
      note("usb-updater: station: waiting for " + slot->info.path + " to leave");
    }
  }

  const Invocation& invocation_;
  const std::vector<StepCommand>& steps_;
  SharedOutput output_;
  RecordTarget* records_;
  std::unique_ptr<ProgrammerSource> source_;
  // Declared after source_ and therefore destroyed first, so slots let go of their devices before
  // the source goes.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t boards_ = 0;
  Tally tally_;
};

}  // namespace

int wait_for_programmer(const Invocation& invocation, std::ostream& err) {
  int refused = kExitUsage;
  const std::unique_ptr<ProgrammerSource> source = open_source(invocation, err, refused);
  if (!source) return refused;
  // Built in either case, but used only when a path was given; without one the source's backend is
  // polled directly.
  DeviceFilter filter(source->backend(), invocation.device_path);
  platform::HidBackend& backend = invocation.device_path.empty() ? source->backend() : filter;
  if (!invocation.quiet) err << "usb-updater: waiting for a programmer\n" << std::flush;
  // Stays empty for a wait of zero or less, which means waiting without a limit.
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
  // "%g" drops needless zeros: 30.0 prints as "30" and 2.5 as "2.5".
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
  if (invocation.all) {
    // Takes no terminal, since its boards print whole prefixed lines instead of drawing.
    SlotStation station(invocation, steps, out, err, records);
    return station.run();
  }
  Station station(invocation, steps, out, err, terminal, records);
  return station.run();
}

}  // namespace updater::cli
