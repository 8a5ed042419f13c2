#include "engine/engine.h"

namespace updater::engine {

uint8_t Engine::run_engine() { return 0; }
void Engine::clear_job_state() {}
void Engine::dispatch_action() {}
void Engine::entry_sequence() {}
void Engine::exit_sequence() {}
void Engine::check_security_request() {}

}  // namespace updater::engine
