#include "cli/cli.h"

namespace updater::cli {

int run(int, char**) { return 2; }

}  // namespace updater::cli
