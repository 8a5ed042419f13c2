#include "platform/clock.h"

#include <algorithm>
#include <thread>

namespace updater::platform {

using std::chrono::nanoseconds;

void LoopTime::calibrated(uint64_t loops, nanoseconds took) {
  // A run too short to time leaves what was known.
  if (loops == 0 || took <= nanoseconds::zero()) return;
  loops_ = loops;
  took_ = took;
}

nanoseconds LoopTime::of(uint64_t loops) const {
  if (!known()) return nanoseconds::zero();
  // A wait of 5000000 units of 1000 loops, over a calibration of a second,
  // does not fit 64 bits on the way.
  const unsigned __int128 product = static_cast<unsigned __int128>(loops) * static_cast<uint64_t>(took_.count());
  const unsigned __int128 ns = (product + loops_ - 1) / loops_;
  constexpr auto kLongest = static_cast<unsigned __int128>(nanoseconds::max().count());
  return nanoseconds(static_cast<nanoseconds::rep>(ns < kLongest ? ns : kLongest));
}

nanoseconds RealHostTime::now() { return std::chrono::steady_clock::now().time_since_epoch(); }

void RealHostTime::sleep(nanoseconds duration) { std::this_thread::sleep_for(duration); }

void RealHostTime::spin_until(nanoseconds deadline) {
  while (now() < deadline) {
  }
}

void RealHostTime::count(uint64_t loops) {
  // volatile keeps the optimiser from removing the loop: the wait is real.
  volatile uint64_t counter = 0;
  while (counter < loops) counter = counter + 1;
}

uint32_t SystemClock::tick_ms() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(host_.now()).count());
}

void SystemClock::sleep_ms(uint32_t ms) { host_.sleep(std::chrono::milliseconds(ms)); }

void SystemClock::wait_until(nanoseconds deadline) {
  // A sleep may end early (a signal) or late (a busy machine): the clock,
  // not the sleep, says when the wait is over.
  for (nanoseconds now = host_.now(); now < deadline; now = host_.now()) {
    if (deadline - now >= kShortestSleep)
      host_.sleep(deadline - now);
    else
      host_.spin_until(deadline);
  }
}

void SystemClock::spin(uint64_t loops, nanoseconds at_least) {
  const nanoseconds start = host_.now();
  if (!calibrated_.known()) {
    host_.count(loops);  // no calibration yet: nothing says what a loop lasts
    wait_until(start + at_least);
    return;
  }
  wait_until(start + std::max(calibrated_.of(loops), at_least));
}

void SystemClock::calibration_spin(uint64_t loops) {
  const nanoseconds start = host_.now();
  const bool first = !counted_.known();
  if (first)
    host_.count(loops);
  else
    wait_until(start + counted_.of(loops));  // as long as counting took, without keeping a processor busy
  const nanoseconds took = host_.now() - start;
  if (first) counted_.calibrated(loops, took);
  calibrated_.calibrated(loops, took);
}

}  // namespace updater::platform
