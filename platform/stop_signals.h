#pragma once
// A request to stop from outside the program: SIGINT (Ctrl-C) and SIGTERM
// on Linux, Ctrl-C and Ctrl-Break on Windows. The first one asks the running
// operation to stop at its next safe point; the handler only counts it,
// and the window model polls the count. The one after the requests the
// program takes ends it at once, as it would without a handler (a station
// takes two: the first ends its loop, the second stops its boards).
//
// The count is the program's one piece of process-wide state: a signal
// handler has no other place to leave word.

#include <memory>

namespace updater::platform {

class StopSignals {
 public:
  // Installs the handlers and clears the requests left from an earlier run;
  // `taken` requests are counted, the next one ends the program.
  explicit StopSignals(int taken = 1);
  // Puts the handlers back as they were.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // True once a stop came in since the handlers were installed.
  static bool requested() { return requests() > 0; }
  // How many came in.
  static int requests();

 private:
  struct Previous;  // the handlers before, by system
  std::unique_ptr<Previous> previous_;
};

}  // namespace updater::platform
