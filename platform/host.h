#pragma once
// What a record says of the machine it was made on.

#include <string>

namespace updater::platform {

// The machine's host name; "unknown" when the system gives none.
std::string host_name();

}  // namespace updater::platform
