#include "engine/engine.h"

namespace updater::engine {

void Engine::data_authenticate() {}
void Engine::auth_status_check() {}
void Engine::from_program() {}
void Engine::from_verify() {}
void Engine::from_program_enc() {}
void Engine::nvm_program(uint8_t) {}
void Engine::nvm_verify(uint8_t) {}
void Engine::nvm_program_enc(uint8_t) {}
void Engine::security_program() {}
void Engine::passkey_program() {}
void Engine::aes_key_program() {}
void Engine::security_register_program() {}
void Engine::silsig_program() {}
uint32_t Engine::nvm_segment_address(uint8_t, uint32_t) { return 0; }

}  // namespace updater::engine
