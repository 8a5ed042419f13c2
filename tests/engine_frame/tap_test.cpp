// The TAP controller and scans against the simulated TAP.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/tap.h"
#include "support/tap_port.h"

namespace updater::engine {
namespace {

using sim::TapState;
using testing::RecordingHost;
using testing::TapPort;

struct TapRig {
  sim::Tap tap;
  TapPort port{tap};
  RecordingHost host;
  platform::VirtualClock clock;
  Engine engine{port, host, clock};
  std::vector<std::pair<bool, bool>> edges;  // (tms, tdi) of every rising edge, as the TAP saw it

  TapRig() { tap.set_idcode(0x0123A1CF); }
};

// Records (TMS, TDI) at each rising edge, from the engine pin values.
class EdgePort final : public Fs2Port {
 public:
  uint32_t Fs2Init() override { return GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return GOOD; }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t v) override {
    if ((v & kPinTck) && !(last & kPinTck)) edges.push_back({(v & kPinTms) != 0, (v & kPinTdi) != 0});
    last = v;
    return GOOD;
  }
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override {
    *v = 0x80;
    return GOOD;
  }
  uint32_t Fs2UsbFlush(void*) override { return GOOD; }
  uint32_t Fs2ClosePort(void*) override { return GOOD; }
  uint32_t Fs2Cleanup() override { return GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return "Error: 0"; }

  uint8_t last = 0x7F;
  std::vector<std::pair<bool, bool>> edges;
};

TEST(TapScan, InstructionScanFromResetLandsInIdleWithInstruction) {
  TapRig rig;
  uint8_t seen = 0;
  rig.tap.on_instruction = [&](uint8_t i) { seen = i; };
  rig.engine.tap_goto(kTestLogicReset);
  rig.engine.ir_scan(0x0F, kRunTestIdle);
  EXPECT_EQ(rig.tap.instruction(), 0x0F);
  EXPECT_EQ(seen, 0x0F);
  EXPECT_EQ(rig.tap.state(), TapState::RunTestIdle);
  EXPECT_EQ(rig.engine.s.tap_state, kRunTestIdle);
}

TEST(TapScan, IdcodeReadThroughCaptureScan) {
  TapRig rig;
  rig.engine.tap_goto(kTestLogicReset);
  rig.engine.ir_scan(0x0F, kRunTestIdle);
  uint8_t out[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  rig.engine.dr_read(32, out);
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | uint32_t{out[3]} << 24, 0x0123A1CFu);
  EXPECT_EQ(rig.tap.state(), TapState::PauseDr);
}

TEST(TapScan, InstructionScanSendsTheDocumentedPins) {
  EdgePort port;
  RecordingHost host;
  platform::VirtualClock clock;
  Engine engine(port, host, clock);
  engine.s.tap_state = kTestLogicReset;
  engine.ir_scan(0x0F, kRunTestIdle);
  const std::vector<std::pair<bool, bool>> expected = {
      {0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0},                  // to Shift-IR
      {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 0},  // 0x0F, LSB first
      {1, 0},                                                  // last bit leaves Shift-IR
      {1, 0}, {0, 0}};                                         // to Run-Test/Idle
  EXPECT_EQ(port.edges, expected);
}

}  // namespace
}  // namespace updater::engine
