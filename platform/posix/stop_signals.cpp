#include "platform/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <iterator>

#include "platform/output_file.h"

namespace updater::platform {

namespace {

// A lock-free atomic may be written from a signal handler.
std::atomic<bool> g_stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void on_stop_signal(int signal_number) {
  if (!g_stop_requested.exchange(true)) return;
  // The second one: the default action ends the program, and the shell
  // sees it ended by the signal. A partial output file (spi-read's
  // FILE.partial) goes first, as a stopped read would remove it. Every
  // call here is async-signal-safe.
  remove_unfinished_output_files();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

struct StopSignals::Previous {
  struct sigaction actions[std::size(kSignals)];
};

StopSignals::StopSignals() : previous_(std::make_unique<Previous>()) {
  g_stop_requested = false;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Reads and writes of the terminal go on after the handler returns.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_->actions[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_->actions[i], nullptr);
}

bool StopSignals::requested() { return g_stop_requested; }

}  // namespace updater::platform
