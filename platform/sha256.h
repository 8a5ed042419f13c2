#pragma once
// The SHA-256 digest of a file, as a record names the file a step used.

#include <optional>
#include <string>

namespace updater::platform {

// The digest of the file's bytes in lower-case hex (64 digits); nullopt
// with the reason in `error` when it cannot be read.
std::optional<std::string> file_sha256(const std::string& path, std::string& error);

}  // namespace updater::platform
