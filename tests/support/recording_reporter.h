#pragma once
// A reporter that records what an operation reports, for tests that check
// the log, the status bar, the progress bar and the order of it all.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reporter.h"
#include "platform/ui.h"

namespace updater::testing {

// Event texts, one per thing that happened, in order. A test may share one
// list among several recorders (this reporter, a clock, a link trace) to see
// what happened when.
using Events = std::vector<std::string>;

// Records each report three ways at once:
// - `events`: every call as an event text, "add: text", "append: text",
//   "replace: text", "status: text", "progress: N" or "error: N";
// - `texts`, `statuses`, `progress`: what each call gave, one entry per call
//   ("error N" among the texts for an error);
// - log_lines(): the log as the window shows it.
class RecordingReporter final : public platform::Reporter {
 public:
  // The events go to a list of the reporter's own.
  RecordingReporter() : events_(own_events_) {}
  // The events go to `events`, which must outlive the reporter.
  explicit RecordingReporter(Events& events) : events_(events) {}
  RecordingReporter(const RecordingReporter&) = delete;
  RecordingReporter& operator=(const RecordingReporter&) = delete;

  void add_line(std::string_view text) override;
  void printf(std::string_view text) override;
  void printf_(std::string_view text) override;
  void replace_last_line(std::string_view text) override;
  void status(std::string_view text) override;
  void progress_bar(int value) override;
  void error(int code) override;

  const Events& events() const { return events_; }
  // The log lines as the window shows them (without the empty last line).
  std::vector<std::string> log_lines() const;

  std::vector<std::string> texts;
  std::vector<std::string> statuses;
  std::vector<int> progress;
  // Runs after every added line, with its text.
  std::function<void(std::string_view)> on_line;

 private:
  Events own_events_;
  Events& events_;
  platform::LogModel log_;
};

}  // namespace updater::testing
