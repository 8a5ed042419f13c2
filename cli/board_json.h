#pragma once
// One programmer's run as one JSON object: which programmer, how the run
// ended, what it cost, the values its steps read and, for several steps,
// each step. --json prints it for one programmer, the summary of several
// programmers holds one per programmer, and a station one per board.

#include <string>
#include <vector>

#include "cli/steps.h"
#include "platform/hid.h"

namespace updater::cli {

struct BoardReport {
  platform::HidDeviceInfo info;                    // the programmer; an empty path when none was found
  const std::vector<StepResult>* steps = nullptr;  // the steps that ran
  std::size_t total_steps = 1;
  CommandOutcome outcome;                          // the run's
  LinkCounters transfers;
  double seconds = 0;
};

// "hidraw3" for "/dev/hidraw3": the name a programmer's lines carry; a
// simulated board's path is short already.
std::string short_name(const platform::HidDeviceInfo& info);

// "success", "failed" or "stopped".
const char* result_word(const Outcome& outcome);

// {"programmer": ..., "path": ..., "serial_number": ..., "result": ...,
//  "reason": ..., "seconds": ..., "transfers": ..., "idcode": ..., "steps": [...]}
// on one line; the values read and the steps only where there are some.
std::string board_json(const BoardReport& report);

}  // namespace updater::cli
