/*
 * Turns successive snapshots of one growing log text into lines, with done_ marking where the next
 * call resumes. take_complete and take_rest both run take_final first and then add the last line
 * themselves, which keeps the lines in log order. A last line given out by take_complete is
 * remembered with its start and text, and the next call compares it with the new text before it
 * uses done_. The caller passes the whole log each time, since the offsets count from its
 * beginning.
 */
#include "cli/log_follower.h"

#include <algorithm>

namespace updater::cli {

namespace {

constexpr std::string_view kCrLf = "\r\n";

bool ends_with_crlf(std::string_view text) {
  return text.size() >= 2 && text.substr(text.size() - 2) == kCrLf;
}

// The offset where the last line starts.
std::size_t last_line_start(std::string_view text) {
  std::string_view body = text;
  // For "A\r\nB\r\n" the search must skip the final CR LF: it then finds the one after A and gives
  // 3, where B starts, instead of 6.
  if (ends_with_crlf(body)) body.remove_suffix(2);
  const std::size_t pos = body.rfind(kCrLf);
  return pos == std::string_view::npos ? 0 : pos + 2;
}

// Splits `block`, a run of whole lines each ended by CR LF.
void append_lines(std::string_view block, std::vector<std::string>& out) {
  while (!block.empty()) {
    std::size_t end = block.find(kCrLf);
    if (end == std::string_view::npos) end = block.size();
    out.emplace_back(block.substr(0, end));
    // A block without a final CR LF has end == size, so end + 2 would run past it; min stops at
    // the end.
    block.remove_prefix(std::min(block.size(), end + 2));
  }
}

}  // namespace

void LogFollower::recheck_early_line(std::string_view text) {
  if (!early_) return;
  const bool unchanged = text.substr(early_start_, early_text_.size()) == early_text_;
  // With nothing after the line, last_line_start is still early_start_, so early_ stays set and
  // the next call compares again.
  if (unchanged && last_line_start(text) >= early_start_ + early_text_.size()) {
    early_ = false;  // lines came after it: it is final as handed out
    return;
  }
  if (!unchanged) {
    early_ = false;
    done_ = early_start_;  // hand out its new text again
  }
}

std::vector<std::string> LogFollower::take_final(std::string_view text) {
  recheck_early_line(text);
  std::vector<std::string> lines;
  const std::size_t start = last_line_start(text);
  // After an early hand-out done_ lies beyond start, and start - done_ would wrap round.
  if (start > done_) {
    append_lines(text.substr(done_, start - done_), lines);
    done_ = start;
  }
  return lines;
}

std::vector<std::string> LogFollower::take_complete(std::string_view text) {
  std::vector<std::string> lines = take_final(text);
  if (done_ < text.size() && ends_with_crlf(text)) {
    early_ = true;
    early_start_ = done_;
    early_text_ = std::string(text.substr(done_));
    lines.emplace_back(text.substr(done_, text.size() - done_ - 2));
    done_ = text.size();
  }
  return lines;
}

std::vector<std::string> LogFollower::take_rest(std::string_view text) {
  std::vector<std::string> lines = take_final(text);
  early_ = false;
  if (done_ < text.size()) {
    std::string_view rest = text.substr(done_);
    if (ends_with_crlf(rest)) rest.remove_suffix(2);
    lines.emplace_back(rest);
    done_ = text.size();
  }
  return lines;
}

std::string_view LogFollower::last_line(std::string_view text) {
  std::string_view body = text;
  if (ends_with_crlf(body)) body.remove_suffix(2);
  return body.substr(last_line_start(text));
}

}  // namespace updater::cli
