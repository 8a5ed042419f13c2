/*
 * Splits text into its non-empty lines, at '\n' alone.
 */
#include "platform/locked_append.h"

namespace updater::platform {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // In "a\n\nb" the second pass has start and end both 2, so nothing is added.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace updater::platform
