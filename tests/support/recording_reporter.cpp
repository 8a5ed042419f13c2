/*
 * Records each report as an event text and as a plain entry, and applies the ones that change log
 * lines to a log model. Status, progress and error reports leave that model alone. Because the
 * event is stored first, a shared event list keeps the order of the calls.
 */
#include "support/recording_reporter.h"

#include "support/log_lines.h"

namespace updater::testing {

void RecordingReporter::add_line(std::string_view text) {
  events_.push_back("add: " + std::string(text));
  texts.emplace_back(text);
  log_.add_line(text);
  // Runs last, so the callback finds the line already recorded and in the log.
  if (on_line) on_line(text);
}

void RecordingReporter::printf(std::string_view text) { add_line(text); }

void RecordingReporter::printf_(std::string_view text) {
  events_.push_back("append: " + std::string(text));
  texts.emplace_back(text);
  log_.append_to_last_line(text);
}

void RecordingReporter::replace_last_line(std::string_view text) {
  events_.push_back("replace: " + std::string(text));
  texts.emplace_back(text);
  log_.replace_last_line(text);
}

void RecordingReporter::status(std::string_view text) {
  events_.push_back("status: " + std::string(text));
  statuses.emplace_back(text);
}

void RecordingReporter::progress_bar(int value) {
  events_.push_back("progress: " + std::to_string(value));
  progress.push_back(value);
}

void RecordingReporter::error(int code) {
  events_.push_back("error: " + std::to_string(code));
  texts.push_back("error " + std::to_string(code));
}

// The qualifier is needed: the member's own name hides the free function.
std::vector<std::string> RecordingReporter::log_lines() const { return testing::log_lines(log_); }

}  // namespace updater::testing
