#include "platform/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iterator>

#include "platform/output_file.h"

namespace updater::platform {

namespace {

// The C runtime turns the console's Ctrl-C into SIGINT and its Ctrl-Break
// into SIGBREAK, and calls the handler on a thread of its own.
std::atomic<int> g_requests{0};
std::atomic<int> g_taken{1};

constexpr int kSignals[] = {SIGINT, SIGBREAK, SIGTERM};

extern "C" void on_stop_signal(int signal_number) {
  if (g_requests.fetch_add(1) < g_taken) {
    // The runtime puts the default action back before each call: the
    // handler takes the second one too.
    std::signal(signal_number, on_stop_signal);
    return;
  }
  // The one after ends the program at once, with the status the default
  // action gives, after removing a partial output file (spi-read's
  // FILE.partial), as a stopped read would.
  remove_unfinished_output_files();
  std::_Exit(3);
}

}  // namespace

struct StopSignals::Previous {
  using Handler = void (*)(int);
  Handler handlers[std::size(kSignals)];
};

StopSignals::StopSignals(int taken) : previous_(std::make_unique<Previous>()) {
  g_requests = 0;
  g_taken = taken;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) previous_->handlers[i] = std::signal(kSignals[i], on_stop_signal);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_->handlers[i]);
}

int StopSignals::requests() { return g_requests; }

}  // namespace updater::platform
