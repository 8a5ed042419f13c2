// The JTAG moves of the engine: pin primitives that clock one bit, the TAP
// controller that tracks and walks the device's state with fixed TMS
// sequences, the scans, and the calibrated delay.
//
// shift_in and shift_capture are the one place where scan bits meet the port.
// Every device routine shifts through them (directly or through the scan
// patterns below), so a port that can shift a whole scan at once can later be
// used from here without touching the device routines.

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>

#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

constexpr uint16_t from_states(std::initializer_list<uint8_t> states) {
  uint16_t mask = 0;
  for (uint8_t state : states) mask = static_cast<uint16_t>(mask | (1u << state));
  return mask;
}

// One row of the TAP move table: the TMS values that walk the TAP from any of
// the `from` states to `target`, sent in order.
struct TapMove {
  uint8_t target;
  uint16_t from;  // bit i set: state i is a start state of this row
  const char* tms;
};

// Test-Logic-Reset needs no row: it is reached from anywhere by five TMS-high
// clocks. From Run-Test/Idle the moves to Shift-DR and Shift-IR begin with a
// clock that stays in Run-Test/Idle, and from Pause-IR the move to Capture-DR
// begins with one that stays in Pause-IR.
constexpr TapMove kTapMoves[] = {
    {kRunTestIdle, from_states({kTestLogicReset}), "0"},
    {kRunTestIdle, from_states({kExit1Dr, kExit1Ir}), "10"},
    {kRunTestIdle, from_states({kPauseDr, kPauseIr, kCaptureDr}), "110"},
    {kShiftDr, from_states({kTestLogicReset, kRunTestIdle}), "0100"},
    {kShiftDr, from_states({kPauseDr, kPauseIr}), "11100"},
    {kShiftIr, from_states({kTestLogicReset, kRunTestIdle}), "01100"},
    {kShiftIr, from_states({kPauseDr, kPauseIr}), "111100"},
    {kShiftIr, from_states({kUpdate}), "1100"},
    {kPauseDr, from_states({kExit1Dr}), "0"},
    {kPauseDr, from_states({kRunTestIdle}), "1010"},
    {kPauseIr, from_states({kExit1Ir}), "0"},
    {kUpdate, from_states({kExit1Dr, kExit1Ir}), "1"},
    {kCaptureDr, from_states({kPauseIr}), "01110"},
};

bool is_move_target(uint8_t target) {
  return target == kTestLogicReset ||
         std::any_of(std::begin(kTapMoves), std::end(kTapMoves),
                     [target](const TapMove& m) { return m.target == target; });
}

const TapMove* find_move(uint8_t from, uint8_t target) {
  if (from >= 16) return nullptr;
  for (const TapMove& m : kTapMoves)
    if (m.target == target && (m.from & (1u << from))) return &m;
  return nullptr;
}

// Bit i of a bit string: bit (i mod 8) of byte (i div 8); no data is zeros.
bool bit_at(const uint8_t* data, uint64_t i) {
  return data != nullptr && ((data[i / 8] >> (i % 8)) & 1u);
}

constexpr uint32_t kCalibrationUnits = 300000;
// What the calibration scales a unit of delay to.
constexpr std::chrono::nanoseconds kDelayUnit{3000};

}  // namespace

// ---- pin primitives ----------------------------------------------------------------

void Engine::port_failed(uint32_t status) {
  port_ok(status);  // reports it and closes the port
  throw PortFailure{status};
}

void Engine::write_pins(uint8_t v) { require_port(port_.Fs2AltWrite(s.port_handle, 0, v)); }

uint8_t Engine::read_tdo() {
  uint8_t value = 0;
  require_port(port_.Fs2AltRead(s.port_handle, 1, &value));
  return (value & kReadTdoLow) ? 0 : 0x80;
}

void Engine::reset_pins() {
  s.jtag_out = kPinTck;
  write_pins(s.jtag_out);
}

void Engine::tap_clock(bool tms) {
  s.jtag_out = static_cast<uint8_t>((s.jtag_out & 0xFC) | (tms ? kPinTms : 0));
  write_pins(s.jtag_out);
  s.jtag_out |= kPinTck;
  write_pins(s.jtag_out);
}

void Engine::clock_bit(bool tms, bool tdi) {
  s.jtag_out = static_cast<uint8_t>((s.jtag_out & 0xBC) | (tms ? kPinTms : 0) | (tdi ? kPinTdi : 0));
  write_pins(s.jtag_out);
  s.jtag_out |= kPinTck;
  write_pins(s.jtag_out);
}

uint8_t Engine::clock_capture(bool tms, bool tdi) {
  s.jtag_out = static_cast<uint8_t>((s.jtag_out & 0xBC) | (tms ? kPinTms : 0) | (tdi ? kPinTdi : 0));
  write_pins(s.jtag_out);
  const uint8_t tdo = read_tdo();  // before the rising edge shifts the next bit out
  s.jtag_out |= kPinTck;
  write_pins(s.jtag_out);
  return tdo;
}

void Engine::clock_capture_queued(bool tms, bool tdi, uint8_t* read) {
  s.jtag_out = static_cast<uint8_t>((s.jtag_out & 0xBC) | (tms ? kPinTms : 0) | (tdi ? kPinTdi : 0));
  write_pins(s.jtag_out);
  require_port(port_.Fs2QueueRead(s.port_handle, 1, read));  // before the rising edge, as clock_capture reads
  s.jtag_out |= kPinTck;
  write_pins(s.jtag_out);
}

// ---- TAP controller ------------------------------------------------------------------

void Engine::tap_goto(uint8_t target) {
  if (target == kTestLogicReset) {
    reset_pins();
    for (int i = 0; i < 5; ++i) tap_clock(true);
  } else if (!is_move_target(target)) {
    s.error_code = kErrorTapMove;
  } else if (const TapMove* move = find_move(s.tap_state, target)) {
    for (const char* t = move->tms; *t; ++t) tap_clock(*t == '1');
  }
  // A start state without a row gets no clocks: the engine only asks for such
  // moves where the device is already there (for example Shift-DR to Shift-DR).
  s.tap_state = target;
}

void Engine::idle_clocks(uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) tap_clock(false);
}

void Engine::leave_shift_state() {
  if (s.tap_state == kShiftIr) s.tap_state = kExit1Ir;
  if (s.tap_state == kShiftDr) s.tap_state = kExit1Dr;
}

// ---- scans -----------------------------------------------------------------------------

void Engine::shift_in(uint8_t start_bit, uint32_t n, const uint8_t* data, bool last) {
  if (n == 0) return;
  const uint64_t first = start_bit;
  for (uint32_t i = 0; i + 1 < n; ++i) clock_bit(false, bit_at(data, first + i));
  clock_bit(last, bit_at(data, first + n - 1));
  if (last) leave_shift_state();
}

void Engine::shift_capture(uint32_t n, const uint8_t* data, uint8_t* out) {
  queue_capture(n, data);
  collect_capture(out);
}

void Engine::queue_capture(uint32_t n, const uint8_t* data) {
  // Nothing sent during a scan depends on a bit captured in it, so the port
  // may answer the scan's reads together when it is over.
  scan_reads_.assign(n, 0);
  if (n == 0) return;
  for (uint32_t i = 0; i < n; ++i) clock_capture_queued(i + 1 == n, bit_at(data, i), &scan_reads_[i]);
  leave_shift_state();
}

void Engine::collect_capture(uint8_t* out) {
  if (out) out[0] = 0;
  if (scan_reads_.empty()) return;
  require_port(port_.Fs2Sync(s.port_handle));
  if (out) {
    for (std::size_t i = 0; i < scan_reads_.size(); ++i) {
      if (i % 8 == 0) out[i / 8] = 0;
      if (!(scan_reads_[i] & kReadTdoLow)) out[i / 8] = static_cast<uint8_t>(out[i / 8] | (1u << (i % 8)));
    }
  }
}

void Engine::dat_shift_in(uint8_t block, uint32_t n, uint32_t start_bit) {
  const uint8_t* data = dat_ptr(block, start_bit);
  const uint8_t first = static_cast<uint8_t>(start_bit % 8);
  // dat_ptr gives no pointer both for a block the table does not hold and for
  // a start bit at or past the image end; only the first is an absent block.
  const bool absent = block != 0 && s.cache_start == 0;
  const uint64_t bits_in_image = data ? uint64_t{s.dat_avail} * 8 - first : 0;
  if (absent || bits_in_image >= n) {
    // An absent block has no data: its bits are zeros.
    shift_in(first, n, data, true);
    return;
  }
  // The scan runs past the end of the image. Shift what the image holds and
  // zeros for the rest, so the TAP still ends where the caller expects it,
  // and stop the job: the device did not get the data it needs.
  refuse_damaged_image("block " + std::to_string(block) + " ends before the " + std::to_string(n) +
                       " bits to be shifted from bit " + std::to_string(start_bit));
  const auto held = static_cast<uint32_t>(bits_in_image);
  shift_in(first, held, data, false);
  shift_in(0, n - held, nullptr, true);
}

void Engine::dat_shift_capture(uint8_t block, uint8_t n, uint32_t start_bit, uint8_t* out) {
  const uint8_t* data = dat_ptr(block, start_bit);
  const uint32_t bytes_needed = (uint32_t{n} + 7) / 8;
  if (s.dat_avail < bytes_needed) {
    engine_print("\r\nError: Page buffer size is not big enough...");
    return;
  }
  shift_capture(n, data, out);
}

void Engine::prepare_c0() {
  ir_scan(op_prepare, kRunTestIdle);
  idle_clocks(1);
}

// ---- scan patterns ---------------------------------------------------------------------

void Engine::ir_scan(uint8_t instruction, uint8_t end_state) {
  s.opcode = instruction;
  tap_goto(kShiftIr);
  shift_in(0, 8, &s.opcode, true);
  tap_goto(end_state);
}

// The reads of a captured scan are answered where the move after it ends:
// that move depends on none of them, and a fast port then sends the scan and
// the move in one request.
void Engine::ir_scan_capture(uint8_t instruction, uint8_t* out, uint8_t end_state) {
  s.opcode = instruction;
  tap_goto(kShiftIr);
  queue_capture(8, &s.opcode);
  tap_goto(end_state);
  collect_capture(out);
}

void Engine::dr_write(uint32_t n, const uint8_t* data, uint8_t idle) {
  tap_goto(kShiftDr);
  shift_in(0, n, data, true);
  tap_goto(kRunTestIdle);
  idle_clocks(idle);
}

void Engine::dr_write_dat(uint8_t block, uint32_t n, uint32_t start_bit, uint8_t idle) {
  tap_goto(kShiftDr);
  dat_shift_in(block, n, start_bit);
  tap_goto(kRunTestIdle);
  idle_clocks(idle);
}

void Engine::dr_read(uint32_t n, uint8_t* out, const uint8_t* data, uint8_t end_state) {
  tap_goto(kShiftDr);
  queue_capture(n, data);
  tap_goto(end_state);
  collect_capture(out);
}

// ---- delay -------------------------------------------------------------------------------

void Engine::send_before_wait() {
  // The wait starts only once every clock queued before it has left the host.
  require_port(port_.Fs2UsbFlush(s.port_handle));
}

void Engine::engine_delay(uint32_t n) {
  send_before_wait();
  // The calibration's window is counted in whole milliseconds and holds the
  // flush before its loops, so its unit can come out a little short of
  // 3 us: a wait lasts n units on the clock all the same.
  clock_.spin(uint64_t{n} * s.delay_loops, kDelayUnit * static_cast<int64_t>(n));
}

void Engine::calibrate_delay() {
  s.delay_loops = 1000;
  for (;;) {
    const uint32_t t0 = clock_.tick_ms();
    // engine_delay(kCalibrationUnits), as the clock's calibration run: what
    // it lasts is what a loop of every later wait lasts.
    send_before_wait();
    clock_.calibration_spin(uint64_t{kCalibrationUnits} * s.delay_loops);
    const uint32_t t1 = clock_.tick_ms();
    if (t1 > t0) {
      const uint32_t elapsed = t1 - t0;
      // 300000 units of delay_loops took `elapsed` ms: scale one unit to 3 us.
      s.delay_loops = ((s.delay_loops * 300u) / elapsed) * 3u;
      // A machine so slow that a unit rounds to nothing still waits a little.
      s.delay_loops = std::max<uint32_t>(s.delay_loops, 1);
      return;
    }
    // No tick passed, or the counter wrapped: measure again.
  }
}

}  // namespace updater::engine
