#pragma once
// Time seam: a millisecond tick counter, sleeps, and the calibrated wait
// that the FPGA engine's delay is made of. Tests and the simulator use
// VirtualClock, which advances without waiting.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace updater::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t tick_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
  // The engine's delay: waits as long as `loops` iterations of the empty
  // counting loop took in the last calibration_spin, and never less than
  // `at_least` on this clock, whichever is longer.
  virtual void spin(uint64_t loops, std::chrono::nanoseconds at_least) = 0;
  // The engine's delay calibration: `loops` iterations of an empty counting
  // loop, which the engine times with the tick counter.
  virtual void calibration_spin(uint64_t loops) { spin(loops, std::chrono::nanoseconds::zero()); }
};

// What a loop of the engine's delay lasts: the elapsed time of the last
// calibration over its loops. Kept as that fraction, so a wait worked out
// from it is never a rounding short of what was asked.
class LoopTime {
 public:
  void calibrated(uint64_t loops, std::chrono::nanoseconds took);
  bool known() const { return loops_ > 0; }
  // loops x the calibration's elapsed time / its loops, rounded up.
  std::chrono::nanoseconds of(uint64_t loops) const;

 private:
  uint64_t loops_ = 0;
  std::chrono::nanoseconds took_{0};
};

// The machine's own means of waiting, apart from the clock so that how the
// clock waits can be tried without waiting.
class HostTime {
 public:
  virtual ~HostTime() = default;
  virtual std::chrono::nanoseconds now() = 0;  // monotonic
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  // Keeps the processor busy until now() reaches `deadline`.
  virtual void spin_until(std::chrono::nanoseconds deadline) = 0;
  virtual void count(uint64_t loops) = 0;  // the counting loop itself
};

class RealHostTime final : public HostTime {
 public:
  std::chrono::nanoseconds now() override;
  void sleep(std::chrono::nanoseconds duration) override;
  void spin_until(std::chrono::nanoseconds deadline) override;
  void count(uint64_t loops) override;
};

// Real time. A wait lasts, on the monotonic clock, at least as long as its
// loops took in the last calibration, whatever the machine's load since:
// the loop rate of a busy calibration is never applied to a counting loop
// that runs faster later, and clocks on other threads change nothing. The
// long part of a wait sleeps, the rest under a millisecond spins on the
// clock, where a sleep would overshoot. The first calibration counts its
// loops for real; later ones (one per job) wait as long as that count took,
// and each calibration's own elapsed time is what the waits after it use,
// as the engine's delay_loops comes from that same run.
class SystemClock final : public Clock {
 public:
  static constexpr std::chrono::milliseconds kShortestSleep{1};

  SystemClock() : host_(real_) {}
  explicit SystemClock(HostTime& host) : host_(host) {}
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  uint32_t tick_ms() override;
  void sleep_ms(uint32_t ms) override;
  void spin(uint64_t loops, std::chrono::nanoseconds at_least) override;
  void calibration_spin(uint64_t loops) override;

 private:
  void wait_until(std::chrono::nanoseconds deadline);

  RealHostTime real_;
  HostTime& host_;
  LoopTime counted_;     // the counting loop itself, from the first calibration
  LoopTime calibrated_;  // the last calibration, as the engine timed it
};

// Time moves only when someone waits: a sleep advances it by the sleep, a
// spin by `ns_per_loop` per loop (3 ns, so a calibrated engine delay unit of
// about 1000 loops lasts about 3 microseconds, as on a real machine), or by
// its least time when that is longer.
class VirtualClock final : public Clock {
 public:
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ns_ / 1000000u); }
  void sleep_ms(uint32_t ms) override { now_ns_ += uint64_t{ms} * 1000000u; }
  void spin(uint64_t loops, std::chrono::nanoseconds at_least) override {
    now_ns_ += std::max<uint64_t>(loops * ns_per_loop_, static_cast<uint64_t>(std::max<int64_t>(at_least.count(), 0)));
  }
  // The calibration is the empty loop alone.
  void calibration_spin(uint64_t loops) override { now_ns_ += loops * ns_per_loop_; }

  uint64_t now_ns() const { return now_ns_; }
  void advance_ns(uint64_t ns) { now_ns_ += ns; }
  void set_ns_per_loop(uint64_t ns) { ns_per_loop_ = ns; }

 private:
  uint64_t now_ns_ = 0;
  uint64_t ns_per_loop_ = 3;
};

}  // namespace updater::platform
