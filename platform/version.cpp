/*
 * Joins the program name and the two build constants into two newline-terminated lines.
 */
#include "platform/version.h"

namespace updater::platform {

std::string version_text(const std::string& program) {
  return program + " " + kProjectVersion + "\ngit revision: " + kSourceRevision + "\n";
}

}  // namespace updater::platform
