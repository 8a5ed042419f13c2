#pragma once
// The lines of a log as tests compare them.

#include <string>
#include <vector>

#include "platform/ui.h"

namespace updater::testing {

// The lines `log` shows, without the empty last line a final CR LF leaves.
inline std::vector<std::string> log_lines(const platform::LogModel& log) {
  std::vector<std::string> lines = log.lines();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace updater::testing
