#include "platform/host.h"

#include <unistd.h>

#include <climits>

namespace updater::platform {

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

}  // namespace updater::platform
