#pragma once
// What the window shows, written to two streams: log lines to the output
// stream as they become final; status texts, progress and the CLI's own
// messages to the error stream. The window's log and status texts are
// Windows-1252 and are printed as UTF-8. On a terminal a footer line shows a
// progress bar and the current step (the status text; an operation without
// one shows its live last log line); it is erased before anything else is
// written, so every line appears once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "platform/result.h"

#include "cli/log_follower.h"
#include "cli/terminal.h"

namespace updater {
class TMainForm;
}
namespace updater::platform {
class LogModel;
class StatusBarModel;
class ProgressBarModel;
}  // namespace updater::platform

namespace updater::cli {

// "0:07", "12:34", "1:02:03": a time as a clock shows it, in whole seconds.
std::string clock_text(double seconds);
// What an operation took, for its outcome line: "0.42 s", "12.3 s",
// "2 min 05 s", "1 h 02 min".
std::string took_text(std::chrono::steady_clock::duration took);

class ConsoleView {
 public:
  ConsoleView(std::ostream& out, std::ostream& err, Terminal terminal);
  ConsoleView(const ConsoleView&) = delete;
  ConsoleView& operator=(const ConsoleView&) = delete;

  // Follows the form's log, status bar and progress bar from now on.
  void watch(TMainForm& form);
  void watch(platform::LogModel& log, platform::StatusBarModel& sb, platform::ProgressBarModel& pb);

  void log_changed(std::string_view text);
  void status_changed(std::string_view text);
  void progress_changed(int position);

  // A line of the CLI's own: results such as the device list go to the
  // output stream, messages to the error stream. Errors (and the outcome)
  // are printed in quiet mode too, messages are not; once the error stream
  // cannot be written, errors go to the output stream, so that the outcome
  // is still read somewhere.
  void output(std::string_view line);
  void message(std::string_view line);
  void error(std::string_view line);

  // The host's clock, which the footer's elapsed time and time left are
  // read from; tests give their own.
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  void set_clock(Now now) {
    now_ = std::move(now);
    began_ = now_();
  }
  // The transfers so far, for the footer's rate.
  void set_transfer_count(std::function<uint64_t()> count) { transfer_count_ = std::move(count); }
  // An operation began: its progress, time and rate count from here.
  void operation_began();
  // True when the error stream is a terminal a user reads.
  bool on_terminal() const { return terminal_.err; }

  // Quiet mode: no log lines, status texts, progress, footer or messages;
  // values, output and errors only.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  // A stop was asked: the footer goes for good, the operation runs on to
  // its next safe point.
  void stopping();
  // Whether everything was written, flushed; else what could not be:
  // "writing to standard output failed" (a full disk, a closed pipe), the
  // same for standard error, or both.
  Status written();
  std::ostream& output_stream() { return out_; }

  // Prints the rest of the log, its last line included; for when the log
  // will not change any more.
  void flush_log();
  // Prints the rest of the log, clears the footer and stops following the
  // form.
  void finish();

 private:
  void print(std::ostream& stream, std::string_view line);
  void print_log_line(std::string_view line);
  // Prints the log's lines up to its last complete one, so that a status
  // text does not overtake them. (Progress does not: it comes often, and a
  // counter line rewritten between reports would be printed each time.)
  void flush_complete_log_lines();
  void erase_footer();
  void draw_footer();
  std::string footer_text() const;
  std::string timing_text() const;

  std::ostream& out_;
  std::ostream& err_;
  Terminal terminal_;
  bool quiet_ = false;
  bool footer_gone_ = false;  // after a stop or the end: the lines that follow stand alone
  std::ostream* footer_stream_ = nullptr;  // the terminal stream the footer is drawn on

  const platform::LogModel* log_ = nullptr;
  LogFollower follower_;
  std::string live_line_;
  std::string status_;
  std::string shown_status_;  // status_ on one line
  Now now_ = [] { return std::chrono::steady_clock::now(); };
  std::function<uint64_t()> transfer_count_;
  std::chrono::steady_clock::time_point began_ = now_();
  uint64_t transfers_at_begin_ = 0;
  bool progress_visible_ = false;
  int progress_ = 0;
  int progress_reported_ = -1;  // the last tenth reported as a plain line
  std::string drawn_;           // the footer as it is on the screen
};

}  // namespace updater::cli
