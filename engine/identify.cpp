#include "engine/engine.h"

namespace updater::engine {

void Engine::identify_device() {}
void Engine::do_read_idcode() {}
void Engine::do_read_usercode() {}
void Engine::read_urow() {}
void Engine::read_factory_row() {}
void Engine::do_device_info() {}
void Engine::do_verify_device_info() {}
void Engine::read_security() {}
bool Engine::is_key_check_device() const { return false; }
bool Engine::is_row_select_device() const { return false; }
bool Engine::is_family_b() const { return false; }

}  // namespace updater::engine
