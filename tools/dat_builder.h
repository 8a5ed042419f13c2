#pragma once
// Builds DAT images in the format the FPGA programming engine reads.

#include <cstdint>
#include <vector>

namespace updater::tools {

std::vector<uint8_t> build_empty_dat();

}  // namespace updater::tools
