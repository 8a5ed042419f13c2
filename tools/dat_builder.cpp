#include "tools/dat_builder.h"

namespace updater::tools {

std::vector<uint8_t> build_empty_dat() { return {}; }

}  // namespace updater::tools
