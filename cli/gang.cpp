#include "cli/gang.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <thread>

#include "cli/board_json.h"
#include "cli/console.h"
#include "cli/device_filter.h"
#include "cli/device_list.h"
#include "cli/exit_codes.h"
#include "cli/file_pattern.h"
#include "cli/line_buffer.h"
#include "cli/one_device.h"
#include "cli/session.h"
#include "app/setup/programmer_source.h"
#include "platform/clock.h"
#include "platform/file_path.h"

namespace updater::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

// ---- the devices ---------------------------------------------------------------------

struct Programmer {
  platform::HidDeviceInfo info;
  std::string name;                           // short name, the prefix of its lines
  std::shared_ptr<platform::HidDevice> device;  // opened on the calling thread
  // Filled in by the backend's open() and read only when device is null.
  std::string open_error;
};

// The programmers the command line chose, or why it chose none. A serial
// number two programmers report is a usage error: no transfer could fix it.
bool choose(const Invocation& invocation, const std::vector<platform::HidDeviceInfo>& found,
            std::vector<Programmer>& chosen, std::string& error, bool& ambiguous) {
  std::vector<platform::HidDeviceInfo> picked;
  if (invocation.all) {
    picked = found;
  } else {
    for (const std::string& device : invocation.devices) {
      std::vector<platform::HidDeviceInfo> matches;
      for (const platform::HidDeviceInfo& info : found)
        if (DeviceFilter::chosen(info, device)) matches.push_back(info);
      // A path match outranks serial numbers: if one programmer sits at the given path and another
      // reports the same text as its serial number, the first is meant and nothing is ambiguous.
      const bool by_path = std::any_of(matches.begin(), matches.end(),
                                       [&](const platform::HidDeviceInfo& info) { return info.path == device; });
      if (matches.empty()) {
        error = "--device " + device + ": no programmer there";
        return false;
      }
      if (matches.size() > 1 && !by_path) {
        ambiguous = true;
        error = "--device " + device + " is ambiguous: several programmers report this USB serial number";
        return false;
      }
      // Without a path match exactly one entry is left here, since none and several have both
      // returned above.
      picked.push_back(by_path ? *std::find_if(matches.begin(), matches.end(),
                                               [&](const platform::HidDeviceInfo& info) { return info.path == device; })
                               : matches.front());
    }
  }
  for (const platform::HidDeviceInfo& info : picked) {
    // The same programmer may be named twice, say by path and by serial number. It is kept once,
    // at its first place, or two workers would use one device.
    const bool twice = std::any_of(chosen.begin(), chosen.end(), [&](const Programmer& p) { return p.info.path == info.path; });
    if (!twice) chosen.push_back({info, short_name(info), nullptr, ""});
  }
  if (chosen.empty()) error = "no programmer found";
  return !chosen.empty();
}

// Whether each of the programmers writes a file of its own; which two would
// write one when not.
Status own_files(const std::vector<StepCommand>& steps, const std::vector<Programmer>& programmers) {
  std::vector<std::pair<std::string, const Programmer*>> writers;
  for (std::size_t i = 0; i < programmers.size(); ++i) {
    for (const std::string& file : written_files(steps_for(steps, pattern_values(programmers[i].info, i + 1)))) {
      const std::string normal = platform::utf8_path(platform::file_path(file).lexically_normal());
      for (const auto& [other, programmer] : writers)
        if (other == normal)
          return Status::failure("spi-read: " + programmer->name + " and " + programmers[i].name +
                                 " would both write " + file + "; put {serial}, {n} or {path} in the file name");
      writers.emplace_back(normal, &programmers[i]);
    }
  }
  return {};
}

// ---- lines from the workers ---------------------------------------------------------------

struct Line {
  // Index into the programmers, which also selects the name and the progress entry in GangPrinter.
  std::size_t programmer;
  bool error_stream;
  std::string text;
};

// The one place the workers hand their lines to.
class LineQueue {
 public:
  void push(Line line) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::move(line));
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once. One
    // notification is enough because only the calling thread waits.
    ready_.notify_one();
  }
  // Must be called once for each programmer, after its last push(). A missing call leaves take()
  // waiting forever, and an early one can end the reading before the last lines arrive.
  void worker_done() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++done_;
    }
    ready_.notify_one();
  }
  // Waits for lines; empty once every worker is done and every line taken.
  std::deque<Line> take(std::size_t workers) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Lines are handed over even when all workers are done, so an empty result can only mean the
    // end. With 3 of 3 done and 2 lines left, this call returns the 2 lines and the next returns
    // none.
    ready_.wait(lock, [&] { return !lines_.empty() || done_ == workers; });
    std::deque<Line> taken;
    // Taking the whole batch by swap keeps the lock short: printing happens outside it, and
    // workers can go on pushing.
    taken.swap(lines_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Line> lines_;
  std::size_t done_ = 0;
};

// ---- one worker -----------------------------------------------------------------------

struct Result {
  int status = kExitFailed;
  CommandOutcome outcome;
  std::vector<StepResult> steps;
  LinkCounters transfers;
  double seconds = 0;
};

void run_worker(const Invocation& invocation, const std::vector<StepCommand>& steps, const ProgrammerSource& source,
                Programmer& programmer, std::size_t index, RecordTarget* records, LineQueue& queue, Result& result) {
  const auto started = SteadyClock::now();
  {
    // Each complete line goes to the queue.
    LineBuffer out_buffer([&](std::string text) { queue.push({index, invocation.json, std::move(text)}); });
    LineBuffer err_buffer([&](std::string text) { queue.push({index, true, std::move(text)}); });
    std::ostream out(&out_buffer), err(&err_buffer);
    ConsoleView console(out, err, Terminal{});
    console.set_quiet(invocation.quiet);
    OneDevice device(programmer.info, programmer.device);
    const std::unique_ptr<platform::Clock> clock = source.make_clock();
    try {
      Session session(invocation, console, device, *clock);
      session.set_board_number(index + 1);
      session.set_records(records);
      result.status = session.run(steps);
      result.outcome = session.outcome();
      result.steps = session.step_results();
      result.transfers = session.transfers();
    } catch (const std::exception& e) {
      result.outcome.outcome = Outcome::failure(steps.front().command->name, e.what());
      console.error(std::string("usb-updater: error: ") + e.what());
    }
  }
  result.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
  queue.worker_done();
}

// ---- the one writer ---------------------------------------------------------------------

// Prints the workers' lines as they come, each under its programmer's
// name. On a terminal, one progress line per programmer stays at the bottom.
class GangPrinter {
 public:
  GangPrinter(std::ostream& out, std::ostream& err, Terminal terminal, const std::vector<Programmer>& programmers)
      : out_(out), err_(err), footer_(terminal.err), columns_(terminal.columns) {
    for (const Programmer& p : programmers) {
      names_.push_back(p.name);
      progress_.push_back({});
    }
  }

  void print(const Line& line) {
    // Only a terminal turns status and progress into footer text; elsewhere such lines are printed
    // like the others.
    if (line.error_stream && footer_ && update_progress(line)) {
      draw_footer();
      return;
    }
    // The footer is removed first and redrawn afterwards, so the new line lands above it.
    erase_footer();
    (line.error_stream ? err_ : out_) << "[" << names_[line.programmer] << "] " << line.text << "\n";
    draw_footer();
  }

  void finish() {
    erase_footer();
    // With the footer off, draw_footer() does nothing, and what is written next starts where the
    // footer stood.
    footer_ = false;
    out_.flush();
  }

 private:
  struct Progress {
    std::string status;
    int percent = -1;
    SteadyClock::time_point started;  // of the operation the percent is of
  };

  // Status texts and progress become the programmer's footer line.
  bool update_progress(const Line& line) {
    Progress& p = progress_[line.programmer];
    if (line.text.rfind("status: ", 0) == 0) {
      p.status = line.text.substr(8);
      return true;
    }
    if (line.text.rfind("progress: ", 0) == 0) {
      const int percent = std::atoi(line.text.c_str() + 10);
      // A percent that goes back is a new operation's.
      if (percent < p.percent || p.percent < 0) p.started = SteadyClock::now();
      p.percent = percent;
      return true;
    }
    return false;
  }

  void erase_footer() {
    // Each round moves up one line, returns to its start and clears it, which leaves the cursor
    // where the first footer line began.
    for (int i = 0; i < drawn_; ++i) err_ << "\x1b[A\r\x1b[K";
    drawn_ = 0;
  }

  void draw_footer() {
    if (!footer_) return;
    erase_footer();
    for (std::size_t i = 0; i < names_.size(); ++i) {
      std::string text = "[" + names_[i] + "] ";
      if (const Progress& p = progress_[i]; p.percent >= 0) {
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - p.started).count();
        text += std::to_string(p.percent) + "% " + clock_text(seconds) + " elapsed";
        if (p.percent > 0 && p.percent < 100 && seconds >= 1)
          text += ", " + clock_text(seconds * (100 - p.percent) / p.percent) + " left";
        text += "  ";
      }
      text += progress_[i].status;
      if (static_cast<int>(text.size()) >= columns_) text.resize(static_cast<std::size_t>(std::max(columns_ - 1, 1)));
      err_ << text << "\n";
      ++drawn_;
    }
    err_.flush();
  }

  std::ostream& out_;
  std::ostream& err_;
  bool footer_;
  int columns_;
  std::vector<std::string> names_;
  std::vector<Progress> progress_;
  // Footer lines now on the screen, which is how far erase_footer() has to go up.
  int drawn_ = 0;
};

// ---- the summary ---------------------------------------------------------------------------

std::string result_text(const Result& r) { return run_verdict(r.outcome); }

std::string serial_text(const Programmer& p) { return p.info.serial_number.empty() ? "none" : p.info.serial_number; }

void print_summary_table(std::ostream& err, const std::vector<Programmer>& programmers,
                         const std::vector<Result>& results) {
  // The starting widths are the lengths of the headings "programmer" and "serial", so the padding
  // below cannot go negative for the heading row either.
  std::size_t name_width = 10, serial_width = 6;
  for (const Programmer& p : programmers) {
    name_width = std::max(name_width, p.name.size());
    serial_width = std::max(serial_width, serial_text(p).size());
  }
  const auto row = [&](const std::string& name, const std::string& serial, const std::string& time,
                       const std::string& transfers, const std::string& result) {
    std::string line = name;
    line.append(name_width + 2 - name.size(), ' ');
    line += serial;
    line.append(serial_width + 2 - serial.size(), ' ');
    char cells[48];
    // Two right-aligned cells of 10 with two spaces after each take 24 characters; longer text is
    // cut at the size of the buffer.
    std::snprintf(cells, sizeof cells, "%10s  %10s  ", time.c_str(), transfers.c_str());
    err << line << cells << result << "\n";
  };
  row("programmer", "serial", "time", "transfers", "result");
  for (std::size_t i = 0; i < programmers.size(); ++i) {
    char seconds[24];
    std::snprintf(seconds, sizeof seconds, "%.3f s", results[i].seconds);
    const LinkCounters& t = results[i].transfers;
    // Requests and replies count separately: 120 requests and 118 replies show as 238.
    row(programmers[i].name, serial_text(programmers[i]), seconds, std::to_string(t.requests + t.replies),
        result_text(results[i]));
  }
}

std::string summary_json(const std::vector<Programmer>& programmers, const std::vector<Result>& results,
                         std::size_t total_steps) {
  std::string json = "[\n";
  for (std::size_t i = 0; i < programmers.size(); ++i) {
    const Result& r = results[i];
    BoardReport report;
    report.info = programmers[i].info;
    report.steps = &r.steps;
    report.total_steps = total_steps;
    report.outcome = r.outcome;
    report.transfers = r.transfers;
    report.seconds = r.seconds;
    json += "  " + board_json(report) + (i + 1 < programmers.size() ? ",\n" : "\n");
  }
  return json + "]\n";
}

// The command and its arguments, or "N steps".
std::string subject(const std::vector<StepCommand>& steps) {
  return steps.size() == 1 ? step_text(steps.front()) : std::to_string(steps.size()) + " steps";
}

// 0 when every programmer succeeded; 130 when a stop was asked; 1 otherwise.
int overall_status(const std::vector<Result>& results) {
  if (std::all_of(results.begin(), results.end(), [](const Result& r) { return r.status == kExitOk; })) return kExitOk;
  // A stop outranks a failure: if one programmer failed and another was stopped, the status is
  // kExitStopped.
  if (std::any_of(results.begin(), results.end(), [](const Result& r) { return r.outcome.outcome.stopped(); }))
    return kExitStopped;
  return kExitFailed;
}

// `failure`: what failed the run besides the programmers (its output).
std::string outcome_line(const std::vector<StepCommand>& steps, const std::vector<Programmer>& programmers,
                         const std::vector<Result>& results, int status, const std::string& failure = "") {
  std::string line = "usb-updater: " + subject(steps) + " on " + std::to_string(programmers.size()) +
                     " programmers: ";
  if (!failure.empty()) return line + "failed: " + failure;
  if (status == kExitOk) return line + "success";
  std::string failing;
  for (std::size_t i = 0; i < programmers.size(); ++i)
    if (results[i].status != kExitOk) failing += (failing.empty() ? "" : ", ") + programmers[i].name;
  return line + (status == kExitStopped ? "stopped" : "failed") + " on " + failing;
}

}  // namespace

int run_on_several(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out,
                   std::ostream& err, Terminal terminal, RecordTarget* records) {
  const auto run_started = SteadyClock::now();
  const auto refuse = [&](const std::string& why) {
    err << "usb-updater: " << why << "\n";
    return kExitUsage;
  };
  for (const StepCommand& step : steps)
    if (!step.command->on_several_programmers)
      return refuse(std::string(step.command->name) + " runs on one programmer at a time");
  if (!invocation.trace_path.empty()) return refuse("--trace is for one programmer at a time");

  // Boards and the HID library live here, on the calling thread.
  int refused = kExitUsage;
  const std::unique_ptr<ProgrammerSource> source = open_source(invocation, err, refused);
  if (!source) return refused;
  platform::HidBackend& backend = source->backend();
  std::string error;

  std::vector<Programmer> programmers;
  bool ambiguous = false;
  if (!choose(invocation, programmers_of(backend), programmers, error, ambiguous)) {
    if (ambiguous) return refuse(error);
    err << "usb-updater: " << subject(steps) << ": failed: " << error << "\n";
    return kExitFailed;
  }
  if (const Status own = own_files(steps, programmers); !own) return refuse(own.cause());
  for (Programmer& p : programmers) {
    updater::Result<std::shared_ptr<platform::HidDevice>> opened = backend.open(p.info);
    if (opened)
      p.device = std::move(*opened);
    else
      p.open_error = opened.cause();
  }

  std::vector<Result> results(programmers.size());
  LineQueue queue;
  GangPrinter printer(invocation.json ? err : out, err, terminal, programmers);
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < programmers.size(); ++i) {
    if (!programmers[i].device) {
      results[i].outcome.outcome =
          Outcome::failure(steps.front().command->name, "cannot open it: " + programmers[i].open_error);
      queue.push({i, true, "cannot open " + programmers[i].info.path + ": " + programmers[i].open_error});
      queue.worker_done();
      continue;
    }
    workers.emplace_back(run_worker, std::cref(invocation), std::cref(steps), std::cref(*source),
                         std::ref(programmers[i]), i, records, std::ref(queue), std::ref(results[i]));
  }
  for (std::deque<Line> lines; !(lines = queue.take(programmers.size())).empty();)
    for (const Line& line : lines) printer.print(line);
  for (std::thread& worker : workers) worker.join();
  printer.finish();

  // The run's own last lines follow the single-board rule: they go to
  // standard error, or to standard output once standard error cannot be
  // written, and a failed write anywhere fails the run.
  ConsoleView report(out, err, Terminal{});
  if (const Status saved = source->save_boards(); !saved) {
    report.error("usb-updater: error: saving the simulated board failed: " + saved.cause());
    return kExitFailed;
  }
  std::stringstream table;
  print_summary_table(table, programmers, results);
  for (std::string line; std::getline(table, line);) report.error(line);
  if (invocation.json) out << summary_json(programmers, results, steps.size());
  const int status = overall_status(results);
  const std::string failure = report.written().cause();
  if (!failure.empty()) report.error("usb-updater: error: " + failure);
  std::string line = outcome_line(steps, programmers, results, status, failure);
  if (terminal.err) line += "; took " + took_text(SteadyClock::now() - run_started);
  report.error(line);
  return failure.empty() ? status : kExitFailed;
}

}  // namespace updater::cli
