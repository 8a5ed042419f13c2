#include "engine/engine.h"

namespace updater::engine {

int Engine::engine_main(int, const char* const[]) { return 101; }

int start_engine_job(Engine& engine, const char* action, const char* filename) {
  const char* argv[] = {"fpga-engine", action, filename};
  return engine.engine_main(3, argv);
}

}  // namespace updater::engine
