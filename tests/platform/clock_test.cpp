// What a wait of the real clock lasts: at least as long as its loops took in
// the last calibration, on the monotonic clock, whatever the counting loop
// does later and whatever other clocks on the machine do.

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace updater::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(LoopTime, IsTheCalibrationsTimeOverItsLoopsRoundedUp) {
  LoopTime loop;
  EXPECT_FALSE(loop.known());
  loop.calibrated(3, 10ns);
  const struct {
    uint64_t loops;
    nanoseconds lasts;
  } cases[] = {
      {0, 0ns},
      {1, 4ns},   // 3.33 ns, never a rounding short
      {3, 10ns},
      {30, 100ns},
      {5'000'000ull * 999, 16'650'000'000ns},  // loops x ns does not fit 64 bits
  };
  for (const auto& c : cases) EXPECT_EQ(loop.of(c.loops), c.lasts) << c.loops << " loops";
  loop.calibrated(300'000'000, 0ns);  // too short to time: what was known stays
  EXPECT_EQ(loop.of(3), 10ns);
}

// The machine under a SystemClock, in virtual time: a loop counted lasts
// `ns_per_loop`, a sleep what it was asked (half of it, as when a signal
// ends it; or longer, on a busy machine), a spin on the clock ends at its
// deadline. `during_count` runs
// halfway through the next count: another clock's work on the same
// processor, which makes this count take longer.
class MachineTime final : public HostTime {
 public:
  nanoseconds now() override { return now_; }
  void sleep(nanoseconds duration) override {
    const nanoseconds slept_now = sleeps_end_early ? duration / 2 : duration + sleeps_late_by;
    now_ += slept_now;
    slept += slept_now;
  }
  void spin_until(nanoseconds deadline) override {
    spun += std::max(deadline - now_, 0ns);
    now_ = std::max(now_, deadline);
  }
  void count(uint64_t loops) override {
    counted += loops;
    const nanoseconds took(static_cast<int64_t>(static_cast<double>(loops) * ns_per_loop));
    now_ += took / 2;
    if (during_count) std::exchange(during_count, nullptr)();
    now_ += took - took / 2;
  }

  double ns_per_loop = 2.5;
  bool sleeps_end_early = false;
  nanoseconds sleeps_late_by{0};
  std::function<void()> during_count;
  uint64_t counted = 0;
  nanoseconds slept{0};
  nanoseconds spun{0};

 private:
  nanoseconds now_{0};
};

constexpr uint64_t kCalibrationLoops = 300'000'000;  // the engine's 300000 units of 1000 loops

// Runs a calibration and says what a loop lasts by it, as seen from outside.
double calibrate(SystemClock& clock, MachineTime& machine) {
  const nanoseconds start = machine.now();
  clock.calibration_spin(kCalibrationLoops);
  return static_cast<double>((machine.now() - start).count()) / double(kCalibrationLoops);
}

// How long `loops` wait, and that they lasted at least what the calibration
// says they take.
nanoseconds expect_wait_not_short(SystemClock& clock, MachineTime& machine, uint64_t loops, double ns_per_loop,
                                  const char* who) {
  const nanoseconds start = machine.now();
  clock.spin(loops, 0ns);
  const nanoseconds took = machine.now() - start;
  EXPECT_GE(static_cast<double>(took.count()), static_cast<double>(loops) * ns_per_loop) << who << ": " << loops;
  return took;
}

// The engine's waits, at 1200 loops a unit: the short ones before the
// UROW, FlashROM and encrypted-data reads, a status poll, and long ones.
constexpr uint64_t kWaits[] = {0, 1, 48 * 1200, 100 * 1200, 264 * 1200, 1820 * 1200, 10000 * 1200};

TEST(SystemClock, NoWaitIsShorterThanItsLoopsTookInTheCalibrationOnceTheLoopRunsFaster) {
  for (const bool sleeps_end_early : {false, true}) {
    SCOPED_TRACE(sleeps_end_early ? "sleeps end early" : "sleeps last what they are asked");
    MachineTime machine;
    machine.sleeps_end_early = sleeps_end_early;
    SystemClock clock(machine);
    const double ns_per_loop = calibrate(clock, machine);  // 2.5 ns a loop, on a busy machine
    EXPECT_EQ(machine.counted, kCalibrationLoops);
    machine.ns_per_loop /= 4;  // the load is gone: the counting loop runs 4 times faster

    for (const uint64_t loops : kWaits) {
      const nanoseconds took = expect_wait_not_short(clock, machine, loops, ns_per_loop, "the clock");
      EXPECT_LT(took, nanoseconds(static_cast<int64_t>(static_cast<double>(loops) * ns_per_loop)) + 1us);
    }
    EXPECT_EQ(machine.counted, kCalibrationLoops) << "a wait never counts loops after the calibration";
  }
}

TEST(SystemClock, SleepsTheWaitsOfAMillisecondOrMoreAndSpinsTheShorterOnesOnTheClock) {
  MachineTime machine;
  SystemClock clock(machine);
  calibrate(clock, machine);  // 2.5 ns a loop
  clock.spin(399'999, 0ns);        // just under a millisecond
  EXPECT_EQ(machine.slept, 0ns);
  EXPECT_EQ(machine.spun, 999'998ns);
  clock.spin(400'000, 0ns);  // a millisecond
  EXPECT_EQ(machine.slept, 1ms);
  EXPECT_EQ(machine.spun, 999'998ns);
}

// As `--all` runs them: each programmer's clock calibrates while the
// others' count too, so a loop is slower then than it is later.
TEST(SystemClock, TwoCalibrationsInterleavedShortenNeitherClocksWaits) {
  MachineTime machine;
  SystemClock first(machine), second(machine);
  double second_ns_per_loop = 0;
  machine.during_count = [&] { second_ns_per_loop = calibrate(second, machine); };
  const double first_ns_per_loop = calibrate(first, machine);  // took as long as both counts
  ASSERT_GT(second_ns_per_loop, 0);
  EXPECT_NEAR(first_ns_per_loop, 2 * second_ns_per_loop, 0.01);
  machine.ns_per_loop /= 4;

  for (const uint64_t loops : kWaits) {
    expect_wait_not_short(first, machine, loops, first_ns_per_loop, "first");
    expect_wait_not_short(second, machine, loops, second_ns_per_loop, "second");
  }
  EXPECT_EQ(machine.counted, 2 * kCalibrationLoops);
}

// A later job's calibration waits as long as the first one counted, on the
// clock; whatever that wait then took (a late sleep on a busy machine) is
// what a loop lasts for the waits after it, as the engine's unit comes from
// the same run.
TEST(SystemClock, ALaterCalibrationWaitsAsTheFirstCountedAndTheWaitsAfterItUseItsOwnTime) {
  MachineTime machine;
  SystemClock clock(machine);
  calibrate(clock, machine);  // 750 ms
  machine.ns_per_loop /= 4;
  machine.during_count = [] { FAIL() << "a later calibration counted loops"; };
  EXPECT_EQ(calibrate(clock, machine), 2.5);
  EXPECT_EQ(machine.slept, 750ms);

  machine.sleeps_late_by = 15ms;
  const double late = calibrate(clock, machine);  // 765 ms
  EXPECT_NEAR(late, 2.55, 1e-9);
  machine.sleeps_late_by = 0ms;
  for (const uint64_t loops : kWaits) expect_wait_not_short(clock, machine, loops, late, "after a late calibration");

  machine.sleeps_end_early = true;
  EXPECT_EQ(calibrate(clock, machine), 2.5);  // waking early, the calibration still lasts its time
  EXPECT_EQ(machine.counted, kCalibrationLoops);
}

// A wait lasts its least time when its loops would end sooner, before a
// calibration and after one, on the real clock and the virtual one.
TEST(SystemClock, AWaitLastsAtLeastItsLeastTime) {
  MachineTime machine;
  SystemClock clock(machine);
  nanoseconds start = machine.now();
  clock.spin(1000, 1ms);  // no calibration yet: counted, then the rest on the clock
  EXPECT_EQ(machine.now() - start, 1ms);
  calibrate(clock, machine);  // 2.5 ns a loop
  struct Case {
    uint64_t loops;
    nanoseconds at_least, lasts;
  };
  for (const auto& [loops, at_least, lasts] : {Case{1200, 3us, 3us},  // 2.5 ns x 1200
                                               Case{1188, 3us, 3us},  // 2.97 us of loops
                                               Case{1188, 0us, 2970ns},
                                               Case{4'000'000, 9ms, 10ms}}) {
    start = machine.now();
    clock.spin(loops, at_least);
    EXPECT_EQ(machine.now() - start, lasts) << loops << " loops, at least " << at_least.count() << " ns";
  }
  VirtualClock virtual_clock;  // 3 ns a loop
  virtual_clock.spin(999, 3us);
  EXPECT_EQ(virtual_clock.now_ns(), 3000u);
  virtual_clock.spin(1001, 3us);
  EXPECT_EQ(virtual_clock.now_ns(), 3000u + 3003u);
}

TEST(SystemClock, CountsTheLoopsOfAWaitBeforeAnyCalibration) {
  MachineTime machine;
  SystemClock clock(machine);
  clock.spin(1000, 0ns);
  EXPECT_EQ(machine.counted, 1000u);
  EXPECT_EQ(machine.now(), 2500ns);
}

}  // namespace
}  // namespace updater::platform
