#pragma once
// Time seam: a millisecond tick counter, sleeps, and the busy-wait that the
// FPGA engine's delay is made of. Tests and the simulator use VirtualClock,
// which advances without waiting.

#include <cstdint>

namespace updater::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t tick_ms() = 0;
  virtual void sleep_ms(uint32_t ms) = 0;
  // Busy-waits for `loops` iterations of an empty counting loop.
  virtual void spin(uint64_t loops) = 0;
};

class SystemClock final : public Clock {
 public:
  uint32_t tick_ms() override;
  void sleep_ms(uint32_t ms) override;
  void spin(uint64_t loops) override;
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
