#pragma once
// What the programs report for --version: the project's version and the git
// revision the build was configured from.

#include <string>

namespace updater::platform {

// Written into the build folder when CMake configures it.
extern const char* const kProjectVersion;  // e.g. "1.4"
extern const char* const kSourceRevision;  // short git hash, or "unknown"

// "PROGRAM VERSION" and "git revision: REVISION", one per line. The first
// line has the form help2man reads a program's name and version from.
std::string version_text(const std::string& program);

}  // namespace updater::platform
