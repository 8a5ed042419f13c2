#include "engine/engine.h"

namespace updater::engine {

void Engine::do_erase() {}
void Engine::do_program() {}
void Engine::do_verify() {}
void Engine::erase_device() {}
void Engine::urow_program() {}
void Engine::poll_status() {}
void Engine::poll_erase_status() {}
void Engine::first_row() {}
void Engine::next_row() {}
void Engine::program_row() {}
void Engine::row_data_load() {}
void Engine::row_data_load_enc() {}
void Engine::verify_row(int32_t) {}
void Engine::row_select_vector(int32_t) {}
void Engine::array_program() {}
void Engine::array_verify() {}
void Engine::rlock_program() {}
void Engine::array_program_enc() {}
void Engine::array_verify_enc() {}
void Engine::rlock_program_enc() {}

}  // namespace updater::engine
