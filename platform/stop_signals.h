#pragma once
// A request to stop from outside the program: SIGINT (Ctrl-C) and SIGTERM
// on Linux, Ctrl-C and Ctrl-Break on Windows. The first one asks the running
// operation to stop at its next safe point; the handler only sets a flag,
// which the window model polls. A second one ends the program at once, as
// it would without a handler.
//
// The flag is the program's one piece of process-wide state: a signal
// handler has no other place to leave word.

#include <memory>

namespace updater::platform {

class StopSignals {
 public:
  // Installs the handlers and clears a request left from an earlier run.
  StopSignals();
  // Puts the handlers back as they were.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a stop came in since the handlers were installed.
  static bool requested();

 private:
  struct Previous;  // the handlers before, by system
  std::unique_ptr<Previous> previous_;
};

}  // namespace updater::platform
