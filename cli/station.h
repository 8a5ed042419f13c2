#pragma once
// The production station (--station): waits for a programmer to appear,
// runs the steps on it, prints the board's result in one line with the
// count so far, waits for that programmer to leave, and starts again, until
// Ctrl-C; then a summary. With --all each programmer that comes is a board
// of its own, run at once beside the others. --wait alone waits for a
// programmer before an ordinary run.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>

#include "cli/arguments.h"
#include "cli/record_target.h"
#include "cli/steps.h"
#include "cli/terminal.h"

namespace updater::cli {

// How often a station looks for programmers that came or went: often on
// simulated boards, whose list costs nothing, at most every 250 ms on USB.
std::chrono::milliseconds poll_interval(bool simulated);

enum class Waited { Ready, Stopped, TimedOut };

// Looks every `poll` until `ready` says so, a stop is asked (Ctrl-C), or
// `limit` has passed.
Waited wait_until(const std::function<bool()>& ready, std::chrono::milliseconds poll,
                  std::optional<std::chrono::steady_clock::duration> limit = std::nullopt);

// --wait: waits for a programmer (the one --device names) before an
// ordinary run; 0 once one is there, else the exit status with its line
// written to `err`: 1 when none came in time, 130 on Ctrl-C.
int wait_for_programmer(const Invocation& invocation, std::ostream& err);

// Runs the station; the exit status is 0 when every board passed, 1 when
// one failed, 130 when one was stopped, 2 when it cannot run as asked.
int run_station(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out,
                std::ostream& err, Terminal terminal, RecordTarget* records);

}  // namespace updater::cli
