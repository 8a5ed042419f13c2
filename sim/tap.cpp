/*
 * Steps the JTAG state machine one clock at a time and passes its events to the data register of
 * the current instruction. rising_edge() does the work of the present state, then enter() runs the
 * entry actions of the next; falling_edge() latches the output bit. The register is looked up once
 * and cached in current_, which is cleared when the instruction or the table changes. The bit
 * helpers put the least significant bit first, the order in which registers shift.
 */
#include "sim/tap.h"

namespace updater::sim {

// Five clocks with TMS high reach Test-Logic-Reset from any state; from Shift-DR they pass
// Exit1-DR, Update-DR, Select-DR-Scan and Select-IR-Scan.
TapState tap_next(TapState s, bool tms) {
  using S = TapState;
  switch (s) {
    case S::TestLogicReset: return tms ? S::TestLogicReset : S::RunTestIdle;
    case S::RunTestIdle: return tms ? S::SelectDrScan : S::RunTestIdle;
    case S::SelectDrScan: return tms ? S::SelectIrScan : S::CaptureDr;
    case S::CaptureDr: return tms ? S::Exit1Dr : S::ShiftDr;
    case S::ShiftDr: return tms ? S::Exit1Dr : S::ShiftDr;
    case S::Exit1Dr: return tms ? S::UpdateDr : S::PauseDr;
    case S::PauseDr: return tms ? S::Exit2Dr : S::PauseDr;
    case S::Exit2Dr: return tms ? S::UpdateDr : S::ShiftDr;
    case S::UpdateDr: return tms ? S::SelectDrScan : S::RunTestIdle;
    case S::SelectIrScan: return tms ? S::TestLogicReset : S::CaptureIr;
    case S::CaptureIr: return tms ? S::Exit1Ir : S::ShiftIr;
    case S::ShiftIr: return tms ? S::Exit1Ir : S::ShiftIr;
    case S::Exit1Ir: return tms ? S::UpdateIr : S::PauseIr;
    case S::PauseIr: return tms ? S::Exit2Ir : S::PauseIr;
    case S::Exit2Ir: return tms ? S::UpdateIr : S::ShiftIr;
    case S::UpdateIr: return tms ? S::SelectDrScan : S::RunTestIdle;
  }
  return S::TestLogicReset;
}

const char* tap_state_name(TapState s) {
  static const char* names[] = {"Test-Logic-Reset", "Run-Test/Idle", "Select-DR-Scan", "Capture-DR",
                                "Shift-DR",         "Exit1-DR",      "Pause-DR",       "Exit2-DR",
                                "Update-DR",        "Select-IR-Scan", "Capture-IR",    "Shift-IR",
                                "Exit1-IR",         "Pause-IR",      "Exit2-IR",       "Update-IR"};
  // The state's value is the index, so the names must keep the order of TapState.
  return names[static_cast<int>(s)];
}

void ShiftRegister::capture() {
  std::vector<bool> v = captured();
  // A captured() of another length is cut or padded, so the scan length stays fixed.
  v.resize(bits_.size(), false);
  bits_ = std::move(v);
}

void ShiftRegister::shift(bool tdi) {
  if (bits_.empty()) return;
  bits_.erase(bits_.begin());
  bits_.push_back(tdi);
}

std::vector<bool> bits_from_value(uint64_t value, std::size_t length) {
  std::vector<bool> bits(length, false);
  // Shifting a 64-bit value by 64 or more is undefined, so bits from 64 on stay 0.
  for (std::size_t i = 0; i < length && i < 64; ++i) bits[i] = (value >> i) & 1u;
  return bits;
}

uint64_t value_from_bits(const std::vector<bool>& bits, std::size_t first, std::size_t count) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < count && i < 64 && first + i < bits.size(); ++i)
    if (bits[first + i]) v |= uint64_t{1} << i;
  return v;
}

std::vector<bool> bits_from_bytes(const std::vector<uint8_t>& bytes, std::size_t length) {
  std::vector<bool> bits(length, false);
  for (std::size_t i = 0; i < length && i / 8 < bytes.size(); ++i) bits[i] = (bytes[i / 8] >> (i % 8)) & 1u;
  return bits;
}

std::vector<uint8_t> bytes_from_bits(const std::vector<bool>& bits) {
  std::vector<uint8_t> bytes((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i)
    if (bits[i]) bytes[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return bytes;
}

class Tap::IdcodeRegister final : public ShiftRegister {
 public:
  explicit IdcodeRegister(const Tap& tap) : ShiftRegister(32), tap_(tap) {}

 protected:
  // Read at capture, so a later set_idcode() shows in the next scan.
  std::vector<bool> captured() override { return bits_from_value(tap_.idcode(), 32); }

 private:
  const Tap& tap_;
};

class Tap::BypassRegister final : public ShiftRegister {
 public:
  BypassRegister() : ShiftRegister(1) {}
};

Tap::Tap()
    : idcode_register_(std::make_unique<IdcodeRegister>(*this)),
      bypass_register_(std::make_unique<BypassRegister>()) {
  // The data register after Test-Logic-Reset is the IDCODE.
  idcode_register_->capture();
}

DataRegister* Tap::lookup_register() {
  const auto it = registers_.find(ir_);
  // An attached register wins even for the IDCODE instruction; a null entry counts as none.
  if (it != registers_.end() && it->second)
    current_ = it->second;
  else
    current_ = ir_ == kIdcode ? idcode_register_.get() : bypass_register_.get();
  return current_;
}

void Tap::rising_edge(bool tms, bool tdi) {
  ++clocks_;
  switch (state_) {
    case TapState::ShiftDr:
      // The clock that leaves Shift-DR still shifts: the last bit of a scan goes in with TMS high.
      current_register()->shift(tdi);
      break;
    case TapState::ShiftIr:
      ir_shift_ = static_cast<uint8_t>((ir_shift_ >> 1) | (tdi ? 0x80 : 0));
      break;
    case TapState::RunTestIdle:
      // The clock that leaves Run-Test/Idle is not an idle clock.
      if (!tms) current_register()->idle_clock();
      break;
    default:
      break;
  }
  enter(tap_next(state_, tms));
}

void Tap::enter(TapState next) {
  const TapState prev = state_;
  state_ = next;
  switch (next) {
    case TapState::TestLogicReset:
      if (prev != TapState::TestLogicReset) {
        ir_ = kIdcode;
        current_ = nullptr;
        current_register()->select();
      }
      break;
    case TapState::CaptureDr:
      current_register()->capture();
      break;
    case TapState::Exit1Dr:
      // A scan that goes from Capture-DR straight to Exit1-DR shifted nothing and gets no
      // end_scan().
      if (prev == TapState::ShiftDr) current_register()->end_scan();
      break;
    case TapState::UpdateDr:
      current_register()->update();
      break;
    case TapState::CaptureIr:
      ir_shift_ = ir_capture_;
      break;
    case TapState::UpdateIr:
      ir_ = ir_shift_;
      // The cache is dropped before the hook and select(), so both find the register of the new
      // instruction.
      current_ = nullptr;
      if (on_instruction) on_instruction(ir_);
      current_register()->select();
      break;
    default:
      break;
  }
}

// state_ is already the state after the rising edge: arriving in Shift-DR latches captured bit 0
// before any shift, and outside the shift states the latch keeps its last bit.
void Tap::falling_edge() {
  if (state_ == TapState::ShiftDr)
    tdo_latch_ = current_register()->tdo();
  else if (state_ == TapState::ShiftIr)
    tdo_latch_ = ir_shift_ & 1u;
}

}  // namespace updater::sim
