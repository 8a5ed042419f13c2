#include "engine/engine.h"

namespace updater::engine {

void Engine::write_pins(uint8_t) {}
uint8_t Engine::read_tdo() { return 0; }
void Engine::reset_pins() {}
void Engine::tap_clock(bool) {}
void Engine::clock_bit(bool, bool) {}
uint8_t Engine::clock_capture(bool, bool) { return 0; }
void Engine::tap_goto(uint8_t) {}
void Engine::idle_clocks(uint8_t) {}
void Engine::shift_in(uint8_t, uint32_t, const uint8_t*, bool) {}
void Engine::shift_capture(uint32_t, const uint8_t*, uint8_t*) {}
void Engine::dat_shift_in(uint8_t, uint32_t, uint32_t) {}
void Engine::dat_shift_capture(uint8_t, uint8_t, uint32_t, uint8_t*) {}
void Engine::prepare_c0() {}
void Engine::engine_delay(uint32_t) {}
void Engine::calibrate_delay() {}
void Engine::ir_scan(uint8_t, uint8_t) {}
void Engine::ir_scan_capture(uint8_t, uint8_t*, uint8_t) {}
void Engine::dr_write(uint32_t, const uint8_t*, uint8_t) {}
void Engine::dr_write_dat(uint8_t, uint32_t, uint32_t, uint8_t) {}
void Engine::dr_read(uint32_t, uint8_t*, const uint8_t*, uint8_t) {}

}  // namespace updater::engine
