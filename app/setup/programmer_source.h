#pragma once
// Where the programmers come from, for every face alike: simulated boards
// (each from its --sim option text, keeping its memories in its folder) or
// the USB programmers attached, and the clock a session on them runs by.
// The single-board CLI, the gang and the window all build their sessions
// from one of these.

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/result.h"
#include "sim/board.h"

namespace updater {

struct SourceOptions {
  bool simulate = false;
  // One option text per simulated board ("" for the defaults).
  std::vector<std::string> boards;
  // What a board does while another run holds its folder.
  sim::BoardLockWait lock_wait;
};

class ProgrammerSource {
 public:
  // Fails with a one-line message when a board cannot be built from its
  // options, when two boards name one folder, or when a board's folder is
  // held by another run and the board does not wait for it (or a stop
  // ended the wait).
  static Result<std::unique_ptr<ProgrammerSource>> create(const SourceOptions& options);
  ~ProgrammerSource();
  ProgrammerSource(const ProgrammerSource&) = delete;
  ProgrammerSource& operator=(const ProgrammerSource&) = delete;

  // Every programmer the source offers.
  platform::HidBackend& backend() { return *backend_; }
  // A clock for one session. A simulated board answers at once, so its
  // sessions run on virtual time and its waits cost no real time; real
  // programmers get the system's clock. Each session gets its own, so
  // sessions on several programmers at once do not share one.
  std::unique_ptr<platform::Clock> make_clock() const;
  bool simulated() const { return simulated_; }
  const std::vector<std::unique_ptr<sim::Board>>& boards() const { return boards_; }
  // Keeps what the run changed in each simulated board's folder; a failure
  // gives the reason of the first one that could not be written.
  Status save_boards() const;

 private:
  ProgrammerSource() = default;

  bool simulated_ = false;
  std::vector<std::unique_ptr<sim::Board>> boards_;
  std::unique_ptr<platform::HidBackend> backend_;
};

}  // namespace updater
