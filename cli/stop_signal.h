#pragma once
// Ctrl-C (and SIGTERM, or Ctrl-Break) during a run; see platform/stop_signals.h.

#include "platform/stop_signals.h"

namespace updater::cli {

using StopSignals = platform::StopSignals;

}  // namespace updater::cli
