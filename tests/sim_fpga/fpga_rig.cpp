/*
 * Drives a simulated FPGA through its JTAG TAP, either by running an engine action on an image or
 * by clocking scans by hand. The scans go through two one-clock helpers and share the TAP's state,
 * so each one starts and ends in Run-Test/Idle. Call reset() first when the state is unknown.
 */
#include "fpga_rig.h"

#include <stdexcept>

namespace sim_fpga_test {

namespace {

// Lets the constructor set the ID code before the core exists; tap must therefore be constructed
// before core.
FpgaCore attached_core(updater::sim::Tap& tap, uint32_t idcode, FpgaSettings settings) {
  tap.set_idcode(idcode);
  return FpgaCore(std::move(settings));
}

}  // namespace

FpgaRig::FpgaRig(uint32_t idcode, FpgaSettings settings) : core(attached_core(tap, idcode, std::move(settings))) {
  core.attach(tap);
}

// The host's records are cleared first, so what they hold afterwards comes from this action alone.
int FpgaRig::run(const std::string& action, const Bytes& dat) {
  load_image(dat);
  host.events.clear();
  host.statuses.clear();
  host.progress.clear();
  engine.s.dat_length = 56;
  engine.s.cache_id = 0;
  engine.s.cache_start = 0;
  engine.s.family_flags = 0;
  engine.s.action_code = updater::engine::Engine::lookup_action(action.c_str());
  return engine.run_engine();
}

void FpgaRig::clock_tms(bool tms, bool tdi) {
  tap.falling_edge();
  tap.rising_edge(tms, tdi);
}

// TDO is read between the edges, because the rising edge moves the TAP on.
bool FpgaRig::clock_capture(bool tms, bool tdi) {
  tap.falling_edge();
  const bool tdo = tap.tdo();
  tap.rising_edge(tms, tdi);
  return tdo;
}

void FpgaRig::reset() {
  // Five clocks with TMS high reach Test-Logic-Reset from any state.
  for (int i = 0; i < 5; ++i) clock_tms(true);
  clock_tms(false);
}

void FpgaRig::idle(int clocks) {
  for (int i = 0; i < clocks; ++i) clock_tms(false);
}

void FpgaRig::instruction(uint8_t op) {
  if (tap.state() != updater::sim::TapState::RunTestIdle) throw std::logic_error("scan must start in Run-Test/Idle");
  clock_tms(true);   // Select-DR
  clock_tms(true);   // Select-IR
  clock_tms(false);  // Capture-IR
  clock_tms(false);  // Shift-IR
  // Least significant bit first; TMS goes high with bit 7, which is still shifted as the TAP
  // leaves Shift-IR.
  for (int i = 0; i < 8; ++i) clock_tms(i == 7, (op >> i) & 1u);
  clock_tms(true);   // Update-IR
  clock_tms(false);  // Run-Test/Idle
}

// Shifting out the capture also shifts in ones, so Update-IR leaves BYPASS as the instruction.
uint8_t FpgaRig::ir_capture() {
  clock_tms(true);
  clock_tms(true);
  clock_tms(false);
  clock_tms(false);
  uint8_t captured = 0;
  for (int i = 0; i < 8; ++i)
    if (clock_capture(i == 7, true)) captured |= static_cast<uint8_t>(1u << i);
  clock_tms(true);
  clock_tms(false);
  return captured;
}

Bytes FpgaRig::write(std::size_t bits, const Bytes& data, int clocks) {
  clock_tms(true);   // Select-DR
  clock_tms(false);  // Capture-DR
  clock_tms(false);  // Shift-DR
  Bytes out((bits + 7) / 8, 0);
  for (std::size_t i = 0; i < bits; ++i) {
    // Bits past the end of data go in as zeros.
    const bool tdi = i / 8 < data.size() && ((data[i / 8] >> (i % 8)) & 1u);
    if (clock_capture(i + 1 == bits, tdi)) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  clock_tms(true);   // Update-DR
  clock_tms(false);  // Run-Test/Idle
  // The clock that entered Run-Test/Idle counts as the first: clocks = 3 adds two, 1 or less none.
  idle(clocks - 1);
  return out;
}

Bytes FpgaRig::read(std::size_t bits) {
  clock_tms(true);
  clock_tms(false);
  clock_tms(false);
  Bytes out((bits + 7) / 8, 0);
  for (std::size_t i = 0; i < bits; ++i)
    if (clock_capture(i + 1 == bits, false)) out[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  // Unlike write(), leaves by way of Pause-DR.
  clock_tms(false);  // Pause-DR
  clock_tms(true);   // Exit2-DR
  clock_tms(true);   // Update-DR
  clock_tms(false);  // Run-Test/Idle, where no idle clock has run yet
  return out;
}

updater::tools::Design design_for(uint32_t idcode, updater::tools::DesignOptions options) {
  // Overrides whatever ID code the caller's options carried.
  options.idcode = idcode;
  auto design = updater::tools::make_design(options);
  if (!design) throw std::runtime_error(design.cause());
  return *design;
}

}  // namespace sim_fpga_test
