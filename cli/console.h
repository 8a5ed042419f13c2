#pragma once
// What the window shows, written to two streams: log lines to the output
// stream as they become final; status texts, progress and the CLI's own
// messages to the error stream. The window's log and status texts are
// Windows-1252 and are printed as UTF-8. On a terminal a footer line shows a
// progress bar and the current step (the status text; an operation without
// one shows its live last log line); it is erased before anything else is
// written, so every line appears once.

#include <iosfwd>
#include <string>
#include <string_view>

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

  // Quiet mode: no log lines, status texts, progress, footer or messages;
  // values, output and errors only.
  void set_quiet(bool quiet) { quiet_ = quiet; }
  // A stop was asked: the footer goes for good, the operation runs on to
  // its next safe point.
  void stopping();
  // What could not be written, with everything flushed: empty when all
  // was, else "writing to standard output failed" (a full disk, a closed
  // pipe), the same for standard error, or both.
  std::string write_failure();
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
  bool progress_visible_ = false;
  int progress_ = 0;
  int progress_reported_ = -1;  // the last tenth reported as a plain line
  std::string drawn_;           // the footer as it is on the screen
};

}  // namespace updater::cli
