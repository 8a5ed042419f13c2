#pragma once
// SIGINT (Ctrl-C) and SIGTERM during a run. The first one asks the running
// operation to stop at its next safe point; the handler only sets a flag,
// which the window model polls. A second one ends the program at once, as
// the signal would without a handler, after removing the partial file of an
// output file being written.
//
// The flag is the program's one piece of process-wide state: a signal
// handler has no other place to leave word.

#include <signal.h>

namespace updater::cli {

class StopSignals {
 public:
  // Installs the handlers and clears a request left from an earlier run.
  StopSignals();
  // Puts the handlers back as they were.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a SIGINT or SIGTERM came in since the handlers were installed.
  static bool requested();

 private:
  struct sigaction previous_[2];  // SIGINT's and SIGTERM's handlers before
};

}  // namespace updater::cli
