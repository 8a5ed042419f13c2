#pragma once
// The small DAT design the end-to-end tests program.

#include <cstdint>

#include "tools/dat_design.h"

namespace updater::testing {

// The smallest part (625 rows) with its array, FlashROM pages 0 and 7 and
// one NVM segment of 64 words: every kind of programming step, quickly.
// Another part's IDCODE gives the same kind of design for that part.
inline constexpr const char* kSmallPartOption = "idcode=0x049011CF";
inline constexpr uint32_t kSmallPart = 0x049011CF;
tools::Design small_design(uint64_t seed = 1, uint32_t idcode = kSmallPart);

}  // namespace updater::testing
