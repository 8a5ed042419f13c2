#pragma once
// An Fs2 port wired straight to a simulated TAP: each engine pin write is
// applied to the TAP's pins at once and a read returns its TDO. Engine tests
// use it to run routines against the simulated FPGA without the HID link;
// end-to-end tests use the real port over the simulated programmer instead.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/tap.h"
#include "support/engine_probe.h"

namespace updater::testing {

// A port that drives nothing and answers GOOD to everything, for the test
// ports that watch one thing to build on. A read answers 0: bit 7, TDO
// inverted, is clear, so TDO reads high.
class StubPort : public engine::Fs2Port {
 public:
  uint32_t Fs2Init() override { return engine::GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return engine::GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return engine::GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return engine::GOOD; }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t) override { return engine::GOOD; }
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override {
    *v = 0;
    return engine::GOOD;
  }
  uint32_t Fs2UsbFlush(void*) override { return engine::GOOD; }
  uint32_t Fs2ClosePort(void*) override { return engine::GOOD; }
  uint32_t Fs2Cleanup() override { return engine::GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return "Error: 0"; }
};

class TapPort final : public engine::Fs2Port {
 public:
  explicit TapPort(sim::Tap& tap) : tap_(tap) {}

  uint32_t Fs2Init() override { return engine::GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return engine::GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return engine::GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return engine::GOOD; }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t v) override;
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override;
  uint32_t Fs2UsbFlush(void*) override {
    ++flushes;
    return engine::GOOD;
  }
  uint32_t Fs2ClosePort(void*) override { return engine::GOOD; }
  uint32_t Fs2Cleanup() override { return engine::GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return "Error: 0"; }

  uint64_t writes = 0, reads = 0, flushes = 0;

 private:
  sim::Tap& tap_;
  bool tck_ = true;
};

// Records what the engine reports through its host hooks.
class RecordingHost final : public engine::EngineHost {
 public:
  void myprint(const char* text) override { events.push_back("print:" + std::string(text)); }
  void myprintl(const char* text) override { events.push_back("printl:" + std::string(text)); }
  void myprogress(int32_t value) override { progress.push_back(value); }
  void myerror(int32_t code) override { errors.push_back(code); }
  void mystatus(const char* text) override { statuses.push_back(text); }

  // All printed text joined as the log would show it (print starts a line).
  std::string text() const;

  std::vector<std::string> events;
  std::vector<int32_t> progress;
  std::vector<int32_t> errors;
  std::vector<std::string> statuses;
};

// An engine wired through a TapPort to a simulated TAP of its own, with its
// host hooks recorded and its time virtual.
struct EngineOnTap {
  sim::Tap tap;
  TapPort port{tap};
  RecordingHost host;
  platform::VirtualClock clock;
  EngineProbe engine{port, host, clock};
  std::vector<uint8_t> image;

  // Keeps `bytes` as the DAT image and hands it to the engine, which reads
  // it in place.
  void load_image(std::vector<uint8_t> bytes);
};

}  // namespace updater::testing
