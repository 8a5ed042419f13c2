#include "engine/engine.h"

namespace updater::engine {

void Engine::find_block(uint8_t) {}
uint32_t Engine::dat_read(uint8_t, uint32_t, uint8_t) { return 0; }
uint32_t Engine::header_read(uint32_t, uint8_t) { return 0; }
void Engine::check_dat_crc() {}
void Engine::check_dat_version() {}
void Engine::read_support_flags() {}
bool Engine::check_dat_bounds() { return false; }

}  // namespace updater::engine
