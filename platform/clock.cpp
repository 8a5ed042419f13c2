#include "platform/clock.h"

#include <thread>

namespace updater::platform {

using std::chrono::nanoseconds;

void SpinRate::learn(uint64_t loops, nanoseconds took) {
  if (known() || loops == 0 || took < kShortestTimedSpin) return;
  ns_per_loop_ = static_cast<double>(took.count()) / static_cast<double>(loops);
}

std::optional<nanoseconds> SpinRate::sleep_for(uint64_t loops) const {
  if (!known()) return std::nullopt;
  const nanoseconds duration(static_cast<nanoseconds::rep>(static_cast<double>(loops) * ns_per_loop_));
  if (duration < kShortestSleep) return std::nullopt;
  return duration;
}

nanoseconds RealHostTime::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void RealHostTime::sleep(nanoseconds duration) { std::this_thread::sleep_for(duration); }

void RealHostTime::count(uint64_t loops) {
  // volatile keeps the optimiser from removing the loop: the wait is real.
  volatile uint64_t counter = 0;
  while (counter < loops) counter = counter + 1;
}

uint32_t SystemClock::tick_ms() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(host_.now()).count());
}

void SystemClock::sleep_ms(uint32_t ms) { host_.sleep(std::chrono::milliseconds(ms)); }

void SystemClock::spin(uint64_t loops) {
  if (const std::optional<nanoseconds> duration = rate_.sleep_for(loops)) {
    host_.sleep(*duration);
    return;
  }
  const nanoseconds start = host_.now();
  host_.count(loops);
  rate_.learn(loops, host_.now() - start);
}

}  // namespace updater::platform
