#include "engine/engine.h"

namespace updater::engine {

int Engine::engine_main(int, const char* const[]) { return 101; }

int start_engine_job(Engine& engine, const char* action, const char* filename) {
  const char* argv[] = {"fpga-engine", action, filename};
  return engine.engine_main(3, argv);
}


bool Engine::port_ok(uint32_t) { return false; }
void Engine::engine_print(const char*) {}
void Engine::engine_print_value(uint32_t, int) {}
void Engine::engine_status(const char*) {}
void Engine::engine_progress(uint32_t) {}
void Engine::engine_error(uint32_t) {}
void Engine::engine_print_bytes(const uint8_t*, uint32_t, int) {}
uint8_t Engine::lookup_action(const char*) { return 0; }

}  // namespace updater::engine
