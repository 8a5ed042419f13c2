#pragma once
// A JTAG TAP controller after IEEE 1149.1: all sixteen states, an 8-bit
// instruction register, IDCODE loaded by Test-Logic-Reset, BYPASS, and a table
// of data registers by instruction that the simulated FPGA and the SPI flash
// path fill in.
//
// Timing: the chain sees pin levels. A rising TCK edge acts in the state the
// TAP is in (Capture-DR captures, Shift-DR shifts, Run-Test/Idle counts an
// idle clock) and moves to the next state; entering Update-DR/IR updates.
// TDO is latched on the falling edge from the register being shifted, so a
// sample taken after a clock shows the bit that clock shifted out.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace updater::sim {

enum class TapState : uint8_t {
  TestLogicReset,
  RunTestIdle,
  SelectDrScan,
  CaptureDr,
  ShiftDr,
  Exit1Dr,
  PauseDr,
  Exit2Dr,
  UpdateDr,
  SelectIrScan,
  CaptureIr,
  ShiftIr,
  Exit1Ir,
  PauseIr,
  Exit2Ir,
  UpdateIr,
};

TapState tap_next(TapState state, bool tms);
const char* tap_state_name(TapState state);

// A data register selected by an instruction.
class DataRegister {
 public:
  virtual ~DataRegister() = default;
  virtual void select() {}             // the instruction became current
  virtual void capture() {}            // entering Capture-DR
  virtual bool tdo() const = 0;        // bit presented while shifting
  virtual void shift(bool tdi) = 0;    // one Shift-DR clock
  virtual void update() {}             // entering Update-DR
  virtual void idle_clock() {}         // one clock in Run-Test/Idle
  virtual void end_scan() {}           // leaving Shift-DR (Exit1-DR)
};

// A plain shift register of `length` bits, least significant bit out first.
// Capture loads `captured()`, update hands the shifted bits to `updated()`.
class ShiftRegister : public DataRegister {
 public:
  explicit ShiftRegister(std::size_t length) : bits_(length, false) {}
  void capture() override;
  bool tdo() const override { return !bits_.empty() && bits_[0]; }
  void shift(bool tdi) override;
  void update() override { updated(bits_); }

  std::size_t length() const { return bits_.size(); }
  const std::vector<bool>& bits() const { return bits_; }

 protected:
  virtual std::vector<bool> captured() { return std::vector<bool>(bits_.size(), false); }
  virtual void updated(const std::vector<bool>&) {}

 private:
  std::vector<bool> bits_;
};

// Bit-vector helpers (bit i of the vector is bit i of the value or bytes).
std::vector<bool> bits_from_value(uint64_t value, std::size_t length);
uint64_t value_from_bits(const std::vector<bool>& bits, std::size_t first = 0, std::size_t count = 64);
std::vector<bool> bits_from_bytes(const std::vector<uint8_t>& bytes, std::size_t length);
std::vector<uint8_t> bytes_from_bits(const std::vector<bool>& bits);

class Tap {
 public:
  static constexpr uint8_t kBypass = 0xFF;
  static constexpr uint8_t kIdcode = 0x0F;

  Tap();

  // ---- pins ----------------------------------------------------------------
  void rising_edge(bool tms, bool tdi);
  void falling_edge();
  bool tdo() const { return tdo_latch_; }

  // ---- configuration -------------------------------------------------------
  void set_idcode(uint32_t idcode) { idcode_ = idcode; }
  uint32_t idcode() const { return idcode_; }
  // The register an instruction selects. Instructions without one select
  // BYPASS. The TAP does not own the register.
  void attach(uint8_t instruction, DataRegister* reg) {
    registers_[instruction] = reg;
    current_ = nullptr;
  }
  // The value Capture-IR loads (IEEE 1149.1 asks for ...01 in the low bits).
  void set_ir_capture(uint8_t value) { ir_capture_ = value; }
  // Called with every instruction that Update-IR makes current; tests use it
  // to see which instructions a routine sent.
  std::function<void(uint8_t)> on_instruction;

  // ---- state, for tests and the device models -------------------------------
  TapState state() const { return state_; }
  uint8_t instruction() const { return ir_; }
  uint64_t clocks() const { return clocks_; }
  DataRegister* current_register() { return current_ ? current_ : lookup_register(); }

 private:
  void enter(TapState next);
  // Finds the register of the current instruction and keeps it until the
  // instruction or the table changes: the lookup would otherwise run on
  // every clock.
  DataRegister* lookup_register();

  class IdcodeRegister;
  class BypassRegister;

  TapState state_ = TapState::TestLogicReset;
  uint8_t ir_ = kIdcode;
  uint8_t ir_shift_ = 0;
  uint8_t ir_capture_ = 0x01;
  uint32_t idcode_ = 0;
  bool tdo_latch_ = true;
  uint64_t clocks_ = 0;
  std::map<uint8_t, DataRegister*> registers_;
  DataRegister* current_ = nullptr;
  std::unique_ptr<DataRegister> idcode_register_;
  std::unique_ptr<DataRegister> bypass_register_;
};

}  // namespace updater::sim
