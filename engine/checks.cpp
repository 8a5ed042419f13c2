#include "engine/engine.h"

namespace updater::engine {

void Engine::check_aes_mac() {}
void Engine::check_pass_key() {}
void Engine::check_factory_row() {}
void Engine::check_dual_key() {}
void Engine::check_calibration() {}
void Engine::select_key(uint8_t) {}
void Engine::aes_init() {}
void Engine::test_aes_key() {}

}  // namespace updater::engine
