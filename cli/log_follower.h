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
  // As take_final, and the last line too once it is complete (ended by CR
  // LF): for when something else is about to be written (a status text, a
  // progress report), so that the log does not lag behind it. Should that
  // line change afterwards, its new text is handed out again later.
  std::vector<std::string> take_complete(std::string_view text);
  // Every line not handed out yet, the last one included: for the end of a
  // run, when nothing can change any more.
  std::vector<std::string> take_rest(std::string_view text);
  // The last line as it stands now.
  static std::string_view last_line(std::string_view text);

 private:
  // Takes back a last line handed out early if it has changed since.
  void recheck_early_line(std::string_view text);

  std::size_t done_ = 0;  // offset of the first line not handed out
  // The last line handed out early by take_complete: where it starts and
  // its text with the CR LF.
  bool early_ = false;
  std::size_t early_start_ = 0;
  std::string early_text_;
};

}  // namespace updater::cli
