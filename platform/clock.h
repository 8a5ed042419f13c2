#pragma once
// Time seam: a millisecond tick counter, sleeps, and the busy-wait that the
// FPGA engine's delay is made of. Tests and the simulator use VirtualClock,
// which advances without waiting.

#include <chrono>
#include <cstdint>
#include <optional>

namespace updater::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t tick_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
  // Busy-waits for `loops` iterations of an empty counting loop.
  virtual void spin(uint64_t loops) = 0;
};

// How fast the counting loop runs, learnt from one spin long enough to time
// well (the engine's delay calibration spins for about a second), and the
// sleep that stands in for a spin of a millisecond or more once that is
// known. A shorter spin is left to spin: a sleep that short would overshoot.
class SpinRate {
 public:
  static constexpr std::chrono::milliseconds kShortestTimedSpin{50};
  static constexpr std::chrono::milliseconds kShortestSleep{1};

  // Keeps the speed of a spin that took at least kShortestTimedSpin, unless
  // one is known already.
  void learn(uint64_t loops, std::chrono::nanoseconds took);
  bool known() const { return ns_per_loop_ > 0; }
  // How long `loops` take, when that is known and at least kShortestSleep.
  std::optional<std::chrono::nanoseconds> sleep_for(uint64_t loops) const;

 private:
  double ns_per_loop_ = 0;
};

// The machine's own means of waiting, apart from the clock so that the rule
// that turns long spins into sleeps can be tried without waiting.
class HostTime {
 public:
  virtual ~HostTime() = default;
  virtual std::chrono::nanoseconds now() = 0;  // monotonic
  virtual void sleep(std::chrono::nanoseconds duration) = 0;
  virtual void count(uint64_t loops) = 0;  // the counting loop itself
};

class RealHostTime final : public HostTime {
 public:
  std::chrono::nanoseconds now() override;
  void sleep(std::chrono::nanoseconds duration) override;
  void count(uint64_t loops) override;
};

// Real time. A spin of a millisecond or more sleeps instead of keeping a
// processor busy; the engine's calibration, which measures a spin with the
// tick counter, still measures the loop's own speed: the first long spin
// runs for real and is timed, and the sleeps that stand in for later ones
// last what the spin would have.
class SystemClock final : public Clock {
 public:
  SystemClock() : host_(real_) {}
  explicit SystemClock(HostTime& host) : host_(host) {}
  SystemClock(const SystemClock&) = delete;
  SystemClock& operator=(const SystemClock&) = delete;

  uint32_t tick_ms() override;
  void sleep_ms(uint32_t ms) override;
  void spin(uint64_t loops) override;

 private:
  RealHostTime real_;
  HostTime& host_;
  SpinRate rate_;
};

// Time moves only when someone waits: a sleep advances it by the sleep, a
// spin by `ns_per_loop` per loop (3 ns, so a calibrated engine delay unit of
// about 1000 loops lasts about 3 microseconds, as on a real machine).
class VirtualClock final : public Clock {
 public:
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ns_ / 1000000u); }
  void sleep_ms(uint32_t ms) override { now_ns_ += uint64_t{ms} * 1000000u; }
  void spin(uint64_t loops) override { now_ns_ += loops * ns_per_loop_; }

  uint64_t now_ns() const { return now_ns_; }
  void advance_ns(uint64_t ns) { now_ns_ += ns; }
  void set_ns_per_loop(uint64_t ns) { ns_per_loop_ = ns; }

 private:
  uint64_t now_ns_ = 0;
  uint64_t ns_per_loop_ = 3;
};

}  // namespace updater::platform
