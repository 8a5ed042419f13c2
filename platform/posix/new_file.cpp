#include "platform/new_file.h"

namespace updater::platform {

std::FILE* create_new_file(const std::string& path) { return std::fopen(path.c_str(), "wbx"); }

}  // namespace updater::platform
