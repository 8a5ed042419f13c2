#include "support/designs.h"

#include <stdexcept>
#include <string>

namespace updater::testing {

tools::Design small_design(uint64_t seed, uint32_t idcode) {
  tools::DesignOptions options;
  options.idcode = idcode;
  options.seed = seed;
  options.flashrom_mask = 0x81;
  options.nvm[0].present = true;
  options.nvm[0].segments = {{16 << 8, 64}};
  auto design = tools::make_design(options);
  if (!design) throw std::runtime_error(design.cause());
  return *design;
}

}  // namespace updater::testing
