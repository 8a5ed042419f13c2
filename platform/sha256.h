#pragma once
// The SHA-256 digest of a file, as a record names the file a step used.

#include <string>

#include "platform/result.h"

namespace updater::platform {

// The digest of the file's bytes in lower-case hex (64 digits); fails with
// the reason when it cannot be read.
Result<std::string> file_sha256(const std::string& path);

}  // namespace updater::platform
