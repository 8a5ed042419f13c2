#pragma once
// How operations report to the user: the log, the status bar, the progress
// bar and coded error lines. The window model implements it; the programmer
// operations and the engine's host hooks only see this interface.

#include <string_view>

#include "platform/code_page.h"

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

  // Texts that tell an operation's result ("FPGA ID Code: ...", "SPI flash
  // verified: ...", the closing "Done" status). Whoever runs the operation
  // may hold them until its last transfer has gone through, and show them
  // only if it succeeded; without an owner they are shown at once.
  virtual void result_line(std::string_view text) { add_line(text); }
  virtual void result_status(std::string_view text) { status(text); }
  // Why the running operation failed, in a few words, where the operation
  // knows better than "it failed" (its log line tells the same at length).
  virtual void failure(std::string_view cause) { (void)cause; }

  // Asked by an operation at its safe points (between blocks, rows or
  // pages): true when the user asked it to stop. An operation that gets
  // true stops there and tells what it leaves behind through stopped().
  virtual bool stop_requested() { return false; }
  // The operation stopped on request; `state` says what it leaves behind,
  // e.g. "the SPI flash is erased from 0x000000 to 0x02FFFF", in UTF-8.
  virtual void stopped(std::string_view state) { (void)state; }

  // A log line that tells why the operation failed, in UTF-8 (file names
  // as the user typed them): the log gets it in its own code page, and its
  // words, without a leading "Error: " and the closing full stop, are the
  // cause.
  void fail_line(std::string_view line) {
    add_line(windows1252_from_utf8(line));
    std::string_view cause = line;
    if (cause.starts_with("Error: ")) cause.remove_prefix(7);
    if (cause.ends_with('.')) cause.remove_suffix(1);
    failure(cause);
  }

  // A safe point: when a stop is asked, reports the state that `state()`
  // describes and returns true, and the caller returns at once.
  template <class StateText>
  bool stop_here(StateText&& state) {
    if (!stop_requested()) return false;
    stopped(state());
    return true;
  }
};

}  // namespace updater::platform
