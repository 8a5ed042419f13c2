// The TAP controller, scans and delay, against the simulated TAP and against
// a port that records the pins of every rising clock edge.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/tap.h"
#include "support/engine_probe.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace updater::engine {
namespace {

using sim::TapState;
using Engine = testing::EngineProbe;
using testing::RecordingHost;
using testing::TapPort;

struct SimTapRig : testing::EngineOnTap {
  SimTapRig() { tap.set_idcode(0x0123A1CF); }
};

// Records TMS and TDI at each rising TCK edge; TDO reads back as set.
class EdgePort final : public Fs2Port {
 public:
  // The two inputs a TAP samples at a rising TCK edge. The defaulted comparison lets a whole
  // recorded sequence be checked with one EXPECT_EQ.
  struct Edge {
    bool tms, tdi;
    bool operator==(const Edge&) const = default;
  };
  uint32_t Fs2Init() override { return GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return GOOD; }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t v) override {
    // A write counts only when it raises TCK from low to high. Writes that only change TMS or TDI,
    // repeat a high TCK or lower it leave no entry, so the list holds one entry for each TAP
    // clock.
    if ((v & kPinTck) && !(last_ & kPinTck)) edges.push_back({(v & kPinTms) != 0, (v & kPinTdi) != 0});
    last_ = v;
    return GOOD;
  }
  // The answer is the same for each read until a test changes tdo_high. The flag bit is inverted:
  // it is set when TDO is low, so a high TDO reads as 0x00.
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override {
    *v = tdo_high ? 0x00 : kReadTdoLow;
    return GOOD;
  }
  uint32_t Fs2UsbFlush(void*) override {
    ++flushes;
    return GOOD;
  }
  uint32_t Fs2ClosePort(void*) override { return GOOD; }
  uint32_t Fs2Cleanup() override { return GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return "Error: 0"; }

  std::vector<Edge> edges;
  bool tdo_high = true;
  int flushes = 0;

 private:
  uint8_t last_ = 0x7F;
};

// The engine is built from the other three members, so it must stay declared after them.
struct EdgeRig {
  EdgePort port;
  RecordingHost host;
  platform::VirtualClock clock;
  Engine engine{port, host, clock};
};

// Expected edges of a shift, one for each bit in the order sent. With last_tms set, the final bit
// carries TMS high, which moves a TAP from Shift to Exit1 on the same clock: ({1, 0}, true) gives
// {tms 0, tdi 1}, {tms 1, tdi 0}.
std::vector<EdgePort::Edge> tdi_bits(const std::vector<int>& bits, bool last_tms) {
  std::vector<EdgePort::Edge> edges;
  for (std::size_t i = 0; i < bits.size(); ++i) edges.push_back({last_tms && i + 1 == bits.size(), bits[i] != 0});
  return edges;
}

// ---- TAP moves -----------------------------------------------------------------------

// TMS values that walk a TAP from Test-Logic-Reset to each engine state.
const char* path_from_reset(uint8_t state) {
  // Each character is one clock. "0100" goes through Run-Test/Idle, Select-DR and Capture-DR to
  // Shift-DR. The engine has one number for both Update states, and the path here takes the data
  // register side.
  switch (state) {
    case kTestLogicReset: return "";
    case kRunTestIdle: return "0";
    case kShiftDr: return "0100";
    case kShiftIr: return "01100";
    case kExit1Dr: return "01001";
    case kExit1Ir: return "011001";
    case kPauseDr: return "010010";
    case kPauseIr: return "0110010";
    case kUpdate: return "010011";
    case kCaptureDr: return "010";
  }
  // walk_to reads the result without a null test, so a state passed to it needs a case above.
  return nullptr;
}

// The simulated state that an engine state number stands for.
TapState sim_state(uint8_t state, uint8_t from) {
  switch (state) {
    case kTestLogicReset: return TapState::TestLogicReset;
    case kRunTestIdle: return TapState::RunTestIdle;
    case kShiftDr: return TapState::ShiftDr;
    case kShiftIr: return TapState::ShiftIr;
    case kExit1Dr: return TapState::Exit1Dr;
    case kExit1Ir: return TapState::Exit1Ir;
    case kPauseDr: return TapState::PauseDr;
    case kPauseIr: return TapState::PauseIr;
    // The single kUpdate number is Update-IR only when the move began in Exit1-IR. A caller that
    // passes 0 as `from` gets Update-DR, which agrees with the path in path_from_reset.
    case kUpdate: return from == kExit1Ir ? TapState::UpdateIr : TapState::UpdateDr;
    case kCaptureDr: return TapState::CaptureDr;
  }
  return TapState::TestLogicReset;
}

struct Move {
  uint8_t target;
  std::vector<uint8_t> from;
};

// Every start state from which the engine walks to each target.
const Move kMoves[] = {
    {kRunTestIdle, {kTestLogicReset, kExit1Dr, kExit1Ir, kPauseDr, kPauseIr, kCaptureDr}},
    {kShiftDr, {kTestLogicReset, kRunTestIdle, kPauseDr, kPauseIr}},
    {kShiftIr, {kTestLogicReset, kRunTestIdle, kPauseDr, kPauseIr, kUpdate}},
    {kPauseDr, {kExit1Dr, kRunTestIdle}},
    {kPauseIr, {kExit1Ir}},
    {kUpdate, {kExit1Dr, kExit1Ir}},
    {kCaptureDr, {kPauseIr}},
};

// Puts device and engine in the same state without using the move under test. The reset gives a
// known start, the raw clocks walk the device, and tap_state is then set by hand because tap_goto
// chooses its sequence from it.
void walk_to(Engine& engine, uint8_t state) {
  engine.tap_goto(kTestLogicReset);
  for (const char* t = path_from_reset(state); *t; ++t) engine.tap_clock(*t == '1');
  engine.s.tap_state = state;
}

TEST(TapGoto, EveryMoveLandsTheDeviceWhereTheEngineBelievesIt) {
  for (const Move& move : kMoves) {
    for (uint8_t from : move.from) {
      SCOPED_TRACE("from " + std::to_string(from) + " to " + std::to_string(move.target));
      SimTapRig rig;
      walk_to(rig.engine, from);
      // Checked with ASSERT because a wrong start would make the checks after the move
      // meaningless.
      ASSERT_EQ(rig.tap.state(), sim_state(from, 0));
      rig.engine.tap_goto(move.target);
      EXPECT_EQ(rig.engine.s.tap_state, move.target);
      EXPECT_EQ(rig.tap.state(), sim_state(move.target, from));
      EXPECT_EQ(rig.engine.s.error_code, 0);
    }
  }
}

// Five clocks with TMS high reach Test-Logic-Reset from any TAP state. Shift-DR needs all five:
// Exit1-DR, Update-DR, Select-DR, Select-IR, reset. The engine therefore need not know the true
// state, and the leftover pin value 0x42 must not show in TDI or in the final jtag_out.
TEST(TapGoto, ResetFromAnyStateSendsResetPinsAndFiveTmsHigh) {
  for (const uint8_t from : std::initializer_list<uint8_t>{0, 2, 3, 4, 5, 6, 7, 8, 9, 11}) {
    EdgeRig rig;
    rig.engine.s.tap_state = from;
    rig.engine.s.jtag_out = 0x42;
    rig.engine.tap_goto(kTestLogicReset);
    EXPECT_EQ(rig.port.edges, std::vector<EdgePort::Edge>(5, {true, false})) << int(from);
    EXPECT_EQ(rig.engine.s.jtag_out, kPinTck | kPinTms);
    EXPECT_EQ(rig.engine.s.tap_state, kTestLogicReset);
  }
}

// A known target with an unlisted start is not an error: no clock is sent, error_code stays 0, and
// tap_state still becomes the target. Such a move changes only the engine's belief, not the
// device.
TEST(TapGoto, StartStatesWithoutARowSendNothing) {
  const std::pair<uint8_t, uint8_t> cases[] = {
      {kShiftDr, kRunTestIdle}, {kShiftDr, kShiftDr}, {kShiftIr, kShiftIr}, {kRunTestIdle, kPauseIr},
      {kPauseDr, kCaptureDr},   {kUpdate, kShiftDr},  {0, kRunTestIdle},    {kRunTestIdle, kUpdate},
  };
  for (const auto& [from, target] : cases) {
    EdgeRig rig;
    rig.engine.s.tap_state = from;
    rig.engine.tap_goto(target);
    EXPECT_TRUE(rig.port.edges.empty()) << int(from) << " -> " << int(target);
    EXPECT_EQ(rig.engine.s.tap_state, target);
    EXPECT_EQ(rig.engine.s.error_code, 0);
  }
}

// Here the target itself is unknown, which sets error 110. As with an unlisted start, no clock is
// sent and tap_state still takes the target's number.
TEST(TapGoto, TargetsWithoutASequenceSetError110) {
  for (const uint8_t target : std::initializer_list<uint8_t>{0, 5, 6, 10, 12, 255}) {
    EdgeRig rig;
    rig.engine.s.tap_state = kRunTestIdle;
    rig.engine.tap_goto(target);
    EXPECT_TRUE(rig.port.edges.empty());
    EXPECT_EQ(rig.engine.s.error_code, 110) << int(target);
    EXPECT_EQ(rig.engine.s.tap_state, target);
  }
}

// ---- scans ----------------------------------------------------------------------------

TEST(TapScan, InstructionScanFromResetSendsTheDocumentedPins) {
  EdgeRig rig;
  rig.engine.s.tap_state = kTestLogicReset;
  rig.engine.ir_scan(0x0F, kRunTestIdle);
  std::vector<EdgePort::Edge> expected = {{0, 0}, {1, 0}, {1, 0}, {0, 0}, {0, 0}};  // to Shift-IR
  // 0x0F goes out lowest bit first, so the four ones lead. TMS rises with the eighth bit, which
  // leaves the TAP in Exit1-IR for the two closing clocks through Update-IR.
  for (const auto& e : tdi_bits({1, 1, 1, 1, 0, 0, 0, 0}, true)) expected.push_back(e);
  expected.push_back({1, 0});  // to Run-Test/Idle
  expected.push_back({0, 0});
  EXPECT_EQ(rig.port.edges, expected);
  EXPECT_EQ(rig.engine.s.tap_state, kRunTestIdle);
  EXPECT_EQ(rig.engine.s.opcode, 0x0F);
}

TEST(TapScan, InstructionScanLoadsTheSimulatedInstructionRegister) {
  SimTapRig rig;
  std::vector<uint8_t> seen;
  rig.tap.on_instruction = [&](uint8_t i) { seen.push_back(i); };
  rig.engine.tap_goto(kTestLogicReset);
  // This scan stops in Pause-IR, before the instruction takes effect. A TAP adopts an instruction
  // in Update-IR, so seeing 0xFF below shows that the walk to the next scan passes through
  // Update-IR and does not resume the old shift.
  rig.engine.ir_scan(0xFF, kPauseIr);
  rig.engine.ir_scan(0x0F, kRunTestIdle);
  EXPECT_EQ(seen, (std::vector<uint8_t>{0xFF, 0x0F}));
  EXPECT_EQ(rig.tap.instruction(), 0x0F);
  EXPECT_EQ(rig.tap.state(), TapState::RunTestIdle);
}

TEST(TapScan, CaptureScansReadTheSimulatedRegisters) {
  SimTapRig rig;
  rig.engine.tap_goto(kTestLogicReset);
  uint8_t ir = 0;
  rig.engine.ir_scan_capture(0x0F, &ir, kRunTestIdle);
  // The JTAG standard fixes only the two lowest captured bits, so the other six are masked off.
  EXPECT_EQ(ir & 0x03, 0x01);  // the instruction register's capture value
  // Filled with a pattern so that a byte dr_read fails to write shows up in the comparison.
  uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  rig.engine.dr_read(32, out);
  // The first bit shifted out is bit 0 of out[0], so the bytes are CF A1 23 01. The last one is
  // widened to unsigned before its shift by 24, which keeps bit 31 out of a signed int.
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | uint32_t{out[3]} << 24, 0x0123A1CFu);
  EXPECT_EQ(rig.tap.state(), TapState::PauseDr);
  EXPECT_EQ(rig.engine.s.tap_state, kPauseDr);
}

TEST(TapScan, ShiftInStartsAtTheStartBitAndCanStayInShift) {
  EdgeRig rig;
  rig.engine.s.tap_state = kShiftDr;
  // Bits 3 to 7 of 0xA8 (binary 10101000) are 1, 0, 1, 0, 1. The final false keeps TMS low on the
  // last bit, so a later shift can continue the same scan.
  const uint8_t data[] = {0xA8};
  rig.engine.shift_in(3, 5, data, false);
  EXPECT_EQ(rig.port.edges, tdi_bits({1, 0, 1, 0, 1}, false));
  EXPECT_EQ(rig.engine.s.tap_state, kShiftDr);
}

TEST(TapScan, ShiftInWalksTheDataForTheWholeLength) {
  EdgeRig rig;
  rig.engine.s.tap_state = kShiftDr;
  // 304 bytes hold 2432 bits. The scan ends at bit 2428, which is bit 4 of byte 303, so both its
  // ends lie inside a byte. Neighbouring bytes differ, so a skipped or repeated byte changes the
  // expected edges.
  std::vector<uint8_t> data(304);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  rig.engine.shift_in(5, 2424, data.data(), true);
  std::vector<int> bits;
  for (uint32_t i = 5; i < 5 + 2424; ++i) bits.push_back((data[i / 8] >> (i % 8)) & 1);
  EXPECT_EQ(rig.port.edges, tdi_bits(bits, true));
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Dr);
}

// A null data pointer is a valid request for zeros; the clock count and the exit on the last bit
// stay the same.
TEST(TapScan, ShiftInWithoutDataShiftsZeros) {
  EdgeRig rig;
  rig.engine.s.tap_state = kShiftIr;
  rig.engine.shift_in(0, 18, nullptr, true);
  EXPECT_EQ(rig.port.edges, tdi_bits(std::vector<int>(18, 0), true));
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Ir);
}

TEST(TapScan, CaptureOf18BitsWritesThreeBytesAndClearsTheRest) {
  EdgeRig rig;  // TDO reads high: every captured bit is 1
  rig.engine.s.tap_state = kShiftDr;
  // 18 bits fill two bytes and two bits of the third. The 0xFF there must become 0x03, so its six
  // unused bits are cleared, while the fourth byte lies outside the scan and keeps its value.
  uint8_t out[4] = {0x00, 0x00, 0xFF, 0x5A};
  rig.engine.shift_capture(18, nullptr, out);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x03);
  EXPECT_EQ(out[3], 0x5A);  // untouched
  EXPECT_EQ(rig.port.edges, tdi_bits(std::vector<int>(18, 0), true));
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Dr);
}

TEST(TapScan, CaptureShiftsItsDataAndStoresLowTdoAsZero) {
  EdgeRig rig;
  rig.port.tdo_high = false;
  rig.engine.s.tap_state = kShiftDr;
  // 0x96 is binary 10010110, sent from the right as 0, 1, 1, 0, 1, 0, 0, 1. The output starts at
  // 0xFF so that the low TDO has ones to clear.
  const uint8_t data[] = {0x96};
  uint8_t out[1] = {0xFF};
  rig.engine.shift_capture(8, data, out);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(rig.port.edges, tdi_bits({0, 1, 1, 0, 1, 0, 0, 1}, true));
}

// A port that answers queued reads only at Fs2Sync, as a fast link does,
// and notes how many clocks had gone out by then.
class QueuingPort final : public testing::StubPort {
 public:
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t v) override {
    if ((v & kPinTck) && !(last_ & kPinTck)) ++clocks;
    last_ = v;
    return GOOD;
  }
  uint32_t Fs2QueueRead(void*, uint32_t, uint8_t* v) override {
    queued_.push_back(v);
    return GOOD;
  }
  uint32_t Fs2Sync(void*) override {
    syncs_at.push_back(clocks);
    // TDO high on every other read: bits 0, 2, 4 ... read as 1.
    for (std::size_t i = 0; i < queued_.size(); ++i) *queued_[i] = (i % 2 == 0) ? 0x00 : kReadTdoLow;
    queued_.clear();
    return GOOD;
  }

  int clocks = 0;
  std::vector<int> syncs_at;

 private:
  std::vector<uint8_t*> queued_;
  uint8_t last_ = 0x7F;
};

// The move after a captured scan depends on none of its reads, so they are
// answered where that move ends: a fast port sends the scan and the move in
// one request, and what follows starts a request of its own.
TEST(TapScan, ACapturedScanIsAnsweredWhereTheMoveAfterItEnds) {
  struct Case {
    const char* name;
    std::function<void(Engine&, uint8_t*)> scan;
    int clocks;  // to Shift-DR or Shift-IR from Run-Test/Idle, the scan, the move after it
    uint8_t end_state;
    uint8_t captured;
  };
  const Case cases[] = {
      {"status_read_to_idle", [](Engine& e, uint8_t* out) { e.dr_read(5, out, nullptr, kRunTestIdle); }, 4 + 5 + 2,
       kRunTestIdle, 0x15},
      {"data_read_to_pause", [](Engine& e, uint8_t* out) { e.dr_read(8, out); }, 4 + 8 + 1, kPauseDr, 0x55},
      {"instruction_capture_to_pause", [](Engine& e, uint8_t* out) { e.ir_scan_capture(0x0F, out, kPauseIr); },
       5 + 8 + 1, kPauseIr, 0x55},
  };
  for (const Case& c : cases) {
    QueuingPort port;
    RecordingHost host;
    platform::VirtualClock clock;
    Engine engine{port, host, clock};
    engine.s.tap_state = kRunTestIdle;
    uint8_t out = 0xAA;
    c.scan(engine, &out);
    EXPECT_EQ(port.clocks, c.clocks) << c.name;
    EXPECT_EQ(port.syncs_at, std::vector<int>{c.clocks}) << c.name;
    EXPECT_EQ(out, c.captured) << c.name;
    EXPECT_EQ(engine.s.tap_state, c.end_state) << c.name;
  }
}

// ---- scans from the DAT image ------------------------------------------------------------

struct DatScanRig : EdgeRig {
  // The engine gets a pointer into `image`, so the vector must not be resized and the rig must not
  // be copied while it is in use. The TAP state is simply declared, since EdgePort has no TAP to
  // walk.
  explicit DatScanRig(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    engine.s.dat_image = image.data();
    engine.s.dat_size = static_cast<uint32_t>(image.size());
    engine.s.dat_length = engine.s.dat_size;
    engine.s.tap_state = kShiftDr;
  }
  std::vector<uint8_t> image;
};

std::vector<uint8_t> image_with_block5(std::vector<uint8_t> block) {
  return tools::DatBuilder().set_block(5, std::move(block)).build();
}

TEST(DatScan, ShiftsTheBlockFromItsStartBit) {
  DatScanRig rig(image_with_block5({0x00, 0xC5, 0x3C}));
  // Byte 1 is 0xC5, whose bits 5 to 7 are 0, 1, 1; byte 2 is 0x3C, whose bits 0 to 6 are 0, 0, 1,
  // 1, 1, 1, 0.
  rig.engine.dat_shift_in(5, 10, 13);  // bits 13..22: bit 5 of byte 1 onwards
  EXPECT_EQ(rig.port.edges, tdi_bits({0, 1, 1, 0, 0, 1, 1, 1, 1, 0}, true));
  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Dr);
}

TEST(DatScan, ScanPastTheImageEndShiftsZerosAndStopsTheJob) {
  DatScanRig rig(image_with_block5({0xFF}));
  // Block 5 is the last block: after it come the two CRC bytes, then nothing.
  const std::vector<uint8_t> tail(rig.image.end() - 3, rig.image.end());
  // The limit is the end of the image, not of the block: 24 real bits go out, CRC bytes included,
  // then 16 zeros. The shift is completed before the job stops with error 100.
  rig.engine.dat_shift_in(5, 40, 0);
  std::vector<int> bits;
  for (uint32_t i = 0; i < 40; ++i) bits.push_back(i < 24 ? (tail[i / 8] >> (i % 8)) & 1 : 0);
  EXPECT_EQ(rig.port.edges, tdi_bits(bits, true));  // all 40 clocks: the TAP stays in step
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Dr);
  EXPECT_EQ(rig.engine.s.error_code, 100);
  EXPECT_NE(rig.host.text().find("Error: data file is damaged: block 5 ends before the 40 bits"), std::string::npos);
}

TEST(DatScan, ScanStartingPastTheImageEndIsNotAnAbsentBlock) {
  DatScanRig rig(image_with_block5({0xFF}));
  rig.engine.dat_shift_in(5, 8, 64);  // block 5 is present, but byte 8 of it lies past the end
  EXPECT_EQ(rig.port.edges, tdi_bits(std::vector<int>(8, 0), true));
  EXPECT_EQ(rig.engine.s.tap_state, kExit1Dr);
  EXPECT_EQ(rig.engine.s.error_code, 100);
  EXPECT_NE(rig.host.text().find("Error: data file is damaged: block 5 ends before the 8 bits"), std::string::npos);
}

// Block 2 was never set. For a plain shift an absent block means zeros and no error, unlike a
// present block that runs out.
TEST(DatScan, AbsentBlockShiftsZeros) {
  DatScanRig rig(image_with_block5({0xFF}));
  rig.engine.dat_shift_in(2, 6, 0);
  EXPECT_EQ(rig.port.edges, tdi_bits(std::vector<int>(6, 0), true));
  EXPECT_EQ(rig.engine.s.error_code, 0);
}

// Capture treats an absent block differently from dat_shift_in: it prints a message, sends no
// clocks and leaves the output buffer and error_code alone.
TEST(DatScan, CaptureFromAnAbsentBlockPrintsAndShiftsNothing) {
  DatScanRig rig(image_with_block5({0xFF}));
  uint8_t out[2] = {0x11, 0x22};
  rig.engine.dat_shift_capture(2, 16, 0, out);
  EXPECT_TRUE(rig.port.edges.empty());
  EXPECT_EQ(rig.host.events, std::vector<std::string>{"print:\r\nError: Page buffer size is not big enough..."});
  EXPECT_EQ(out[0], 0x11);
  EXPECT_EQ(rig.engine.s.error_code, 0);
}

TEST(DatScan, CaptureStartsAtTheByteOfTheStartBit) {
  DatScanRig rig(image_with_block5({0x01, 0x80}));
  uint8_t out[1] = {};
  // Start bit 13 selects byte 1 (13 / 8), and the shift begins at bit 0 of that byte, not at bit 5
  // as dat_shift_in would. 0x80 therefore gives seven zeros and a one.
  rig.engine.dat_shift_capture(5, 8, 13, out);
  EXPECT_EQ(rig.port.edges, tdi_bits({0, 0, 0, 0, 0, 0, 0, 1}, true));
  EXPECT_EQ(out[0], 0xFF);
}

// ---- delay -------------------------------------------------------------------------------

TEST(EngineDelay, FlushesFirstEvenForNoWait) {
  // The flush hands queued pin writes to the port before time is counted, so it is needed even
  // when the wait is zero.
  EdgeRig rig;
  rig.engine.engine_delay(0);
  EXPECT_EQ(rig.port.flushes, 1);
  EXPECT_EQ(rig.clock.now_ns(), 0u);
}

// A wait lasts its units of calibrated loops, and never less than 3 us a
// unit on the clock.
TEST(EngineDelay, WaitsTheUnitsOfCalibratedLoopsAndAtLeastThreeMicrosecondsEach) {
  for (const auto& [loops, lasts] : {std::pair{1100u, 5000000ull * 1100 * 3},  // the loops last longer
                                     std::pair{999u, 5000000ull * 3000}}) {    // 2997 ns a unit: 3 us
    EdgeRig rig;
    rig.engine.s.delay_loops = loops;
    rig.engine.engine_delay(5000000);  // the product does not fit 32 bits
    EXPECT_EQ(rig.clock.now_ns(), lasts) << loops;
  }
}

// A tick counter that answers from a script and records the calibration's
// runs and the waits.
class ScriptedClock final : public platform::Clock {
 public:
  explicit ScriptedClock(std::deque<uint32_t> ticks) : ticks_(std::move(ticks)) {}
  uint32_t tick_ms() override {
    const uint32_t t = ticks_.front();
    if (ticks_.size() > 1) ticks_.pop_front();
    return t;
  }
  void sleep_ms(uint32_t) override {}
  void spin(uint64_t loops, std::chrono::nanoseconds) override { spins.push_back(loops); }
  void calibration_spin(uint64_t loops) override { calibrations.push_back(loops); }
  std::vector<uint64_t> spins;
  std::vector<uint64_t> calibrations;

 private:
  std::deque<uint32_t> ticks_;
};

TEST(CalibrateDelay, MeasuresAgainUntilATickPasses) {
  EdgePort port;
  RecordingHost host;
  // Still, then wrapped, then 450 ms.
  ScriptedClock clock({100, 100, 0xFFFFFFF0, 5, 1000, 1450});
  Engine engine(port, host, clock);
  engine.calibrate_delay();
  EXPECT_EQ(clock.calibrations, (std::vector<uint64_t>(3, 300000ull * 1000)));
  EXPECT_TRUE(clock.spins.empty());
  // The division truncates before the multiplication: 300000 / 450 is 666, and three times that is
  // 1998 loops for a unit.
  EXPECT_EQ(engine.s.delay_loops, (1000u * 300 / 450) * 3);
  EXPECT_EQ(port.flushes, 3);
}

// The machine under a SystemClock: its time moves by `ns_per_loop` for each
// loop counted, by each sleep and to the end of each spin on the clock, and
// it keeps what it did.
class FakeHostTime final : public platform::HostTime {
 public:
  explicit FakeHostTime(double loop_ns) : ns_per_loop(loop_ns) {}
  std::chrono::nanoseconds now() override { return now_; }
  void sleep(std::chrono::nanoseconds duration) override {
    now_ += duration;
    slept += duration;
  }
  void spin_until(std::chrono::nanoseconds deadline) override {
    // A deadline already reached must not move time backwards or add to `spun`.
    if (deadline <= now_) return;
    spun += deadline - now_;
    now_ = deadline;
  }
  void count(uint64_t loops) override {
    now_ += std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(loops) * ns_per_loop));
    counted += loops;
  }
  // Public so that a test can change the machine's speed between calls.
  double ns_per_loop;
  uint64_t counted = 0;
  std::chrono::nanoseconds slept{0};
  std::chrono::nanoseconds spun{0};

 private:
  std::chrono::nanoseconds now_{0};
};

// On real hardware a long engine wait sleeps; the calibration, which times
// a spin with the tick counter, finds the same unit either way.
TEST(CalibrateDelay, FindsTheSameUnitWhenTheSystemClockSleepsInsteadOfSpinning) {
  using namespace std::chrono_literals;
  FakeHostTime machine(2.5);  // the calibration's 300000000 loops take 750 ms
  platform::SystemClock clock(machine);
  EdgePort port;
  RecordingHost host;
  Engine engine(port, host, clock);

  engine.calibrate_delay();
  EXPECT_EQ(engine.s.delay_loops, (1000u * 300 / 750) * 3);
  EXPECT_EQ(machine.counted, 300000ull * 1000);  // spun for real, and timed
  EXPECT_EQ(machine.slept, 0ns);

  engine.calibrate_delay();  // the next job's calibration sleeps as long
  EXPECT_EQ(engine.s.delay_loops, (1000u * 300 / 750) * 3);
  // The loop count has not grown: the clock reuses the time it measured in the first calibration
  // and sleeps 750 ms, so the ticks give the same 1200 loops.
  EXPECT_EQ(machine.counted, 300000ull * 1000);
  EXPECT_EQ(machine.slept, 750ms);
}

// A wait of n units lasts at least n x delay_loops x the calibration's
// time over its loops, however fast the counting loop runs later: the
// calibration ran on a busy machine, and the load is gone.
TEST(EngineDelay, AWaitLastsItsUnitsOfTheCalibrationsTimeWhenTheLoopRunsFasterLater) {
  using namespace std::chrono_literals;
  FakeHostTime machine(2.5);
  platform::SystemClock clock(machine);
  EdgePort port;
  RecordingHost host;
  Engine engine(port, host, clock);
  const auto start = machine.now();
  engine.calibrate_delay();  // 1200 loops a unit of 3 us
  const double ns_per_loop = static_cast<double>((machine.now() - start).count()) / (300000.0 * 1000);
  // Loops now take 0.625 ns. A wait that counted them would last a quarter of its time: 48 units
  // would take 36 us where 144 us are due.
  machine.ns_per_loop /= 4;
  const uint64_t counted = machine.counted;

  for (const uint32_t units : {48u, 138u, 264u, 1820u, 10000u}) {
    const auto before = machine.now();
    engine.engine_delay(units);
    EXPECT_GE(static_cast<double>((machine.now() - before).count()),
              units * engine.s.delay_loops * ns_per_loop) << units << " units";
  }
  // None of the waits used the counting loop, so its changed speed could not shorten them.
  EXPECT_EQ(machine.counted, counted);
  EXPECT_EQ(machine.spun, (48 + 138 + 264) * 3us);  // under a millisecond: spun on the clock
  EXPECT_EQ(machine.slept, (1820 + 10000) * 3us);
}

// The flush before the calibration's loops lies inside its window of whole
// milliseconds, so the unit it finds is short of 3 us when the flush takes
// long (here 6 ms of transfers): the waits still last 3 us a unit on the
// session's clock.
TEST(CalibrateDelay, AWindowCutShortLeavesNoWaitUnderThreeMicrosecondsAUnit) {
  using namespace std::chrono_literals;
  FakeHostTime machine(2.0);  // 600 ms for the calibration's loops
  platform::SystemClock clock(machine);
  class SlowFlushPort final : public testing::StubPort {
   public:
    explicit SlowFlushPort(FakeHostTime& machine) : machine_(machine) {}
    uint32_t Fs2UsbFlush(void*) override {
      machine_.sleep(6ms);
      return GOOD;
    }

   private:
    FakeHostTime& machine_;
  } port(machine);
  RecordingHost host;
  Engine engine(port, host, clock);
  engine.calibrate_delay();
  EXPECT_EQ(engine.s.delay_loops, (1000u * 300 / 606) * 3);  // 1485 loops of 2 ns: 2.97 us
  for (const uint32_t units : {1u, 48u, 264u, 1820u, 10000u}) {
    const auto before = machine.now();
    engine.engine_delay(units);
    EXPECT_GE(machine.now() - before, units * 3us + 6ms) << units << " units";
    EXPECT_LT(machine.now() - before, units * 3us + 6ms + 1us) << units << " units";
  }
}

TEST(CalibrateDelay, MakesAUnitAboutThreeMicroseconds) {
  EdgeRig rig;  // the virtual clock spins 3 ns a loop
  // A stale value from an earlier calibration, which must be replaced and not feed into the new
  // one.
  rig.engine.s.delay_loops = 12345;
  rig.engine.calibrate_delay();
  // 300000000 loops at 3 ns take 900 ms; 300000 / 900 is 333, times three is 999. A unit is then
  // 2997 ns, so 1000 units fall 3000 ns short of 3 ms, well within the tolerance below.
  EXPECT_EQ(rig.engine.s.delay_loops, 999u);
  const uint64_t before = rig.clock.now_ns();
  rig.engine.engine_delay(1000);
  EXPECT_NEAR(static_cast<double>(rig.clock.now_ns() - before), 3000000.0, 30000.0);
}

}  // namespace
}  // namespace updater::engine
