#pragma once
// How operations report to the user: the log, the status bar, the progress
// bar and coded error lines. The window model implements it; the programmer
// operations and the engine's host hooks only see this interface.

#include <string_view>

namespace updater::platform {

class Reporter {
 public:
  virtual ~Reporter() = default;
  // New log line, no message handling.
  virtual void add_line(std::string_view text) = 0;
  // New log line, then handle pending window messages.
  virtual void printf(std::string_view text) = 0;
  // Continue the last log line.
  virtual void printf_(std::string_view text) = 0;
  virtual void replace_last_line(std::string_view text) = 0;
  // Status bar panel 0, then handle pending window messages.
  virtual void status(std::string_view text) = 0;
  // Show the progress bar at `value` (0..100), then handle pending messages.
  virtual void progress_bar(int value) = 0;
  // "ERROR: " line for an engine error code.
  virtual void error(int code) = 0;
};

}  // namespace updater::platform
