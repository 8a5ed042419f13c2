#pragma once
// Follows the window's log text as it grows and hands out each line once,
// when it can no longer change.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace updater::cli {

// Only the last line of the log can still change: printf_ extends it and
// replace_last_line rewrites it, even after its CR LF. Every line before it
// is final, and the log never loses text, so the lines handed out so far
// stay a prefix of the log.
class LogFollower {
 public:
  // The lines that became final since the last call, in order.
  std::vector<std::string> take_final(std::string_view text);
  // Every line not handed out yet, the last one included: for the end of a
  // run, when nothing can change any more.
  std::vector<std::string> take_rest(std::string_view text);
  // The last line as it stands now.
  static std::string_view last_line(std::string_view text);

 private:
  std::size_t done_ = 0;  // offset of the first line not handed out
};

}  // namespace updater::cli
