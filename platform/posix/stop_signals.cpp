#include "cli/stop_signal.h"

#include <atomic>
#include <csignal>
#include <iterator>

namespace updater::cli {

namespace {

// A lock-free atomic may be written from a signal handler.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};  // in the order of StopSignals::previous_

extern "C" void on_stop_signal(int signal_number) {
  if (!g_stop_requested.exchange(true)) return;
  // The second one: the default action ends the program, and the shell
  // sees it ended by the signal. Both calls are async-signal-safe.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

StopSignals::StopSignals() {
  g_stop_requested = false;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Reads and writes of the terminal go on after the handler returns.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
}

bool StopSignals::requested() { return g_stop_requested; }

}  // namespace updater::cli
