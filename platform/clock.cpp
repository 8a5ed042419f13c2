#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace updater::platform {

uint32_t SystemClock::tick_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::sleep_ms(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SystemClock::spin(uint64_t loops) {
  // volatile keeps the optimiser from removing the loop: the wait is real.
  volatile uint64_t counter = 0;
  while (counter < loops) counter = counter + 1;
}

}  // namespace updater::platform
