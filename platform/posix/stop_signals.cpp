#include "platform/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <iterator>

#include "platform/output_file.h"

namespace updater::platform {

namespace {

// A lock-free atomic may be written from a signal handler.
std::atomic<int> g_requests{0};
std::atomic<int> g_taken{1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void on_stop_signal(int signal_number) {
  if (g_requests.fetch_add(1) < g_taken) return;
  // The one after: the default action ends the program, and the shell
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

StopSignals::StopSignals(int taken) : previous_(std::make_unique<Previous>()) {
  g_requests = 0;
  g_taken = taken;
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

int StopSignals::requests() { return g_requests; }

}  // namespace updater::platform
