#pragma once
// An output stream buffer that keeps what is written and runs an action
// when the first of its triggers appears, again when the next one appears
// after it, and so on: a user who acts when the screen shows a line.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace updater::testing {

class TriggerBuffer final : public std::stringbuf {
 public:
  TriggerBuffer(std::vector<std::string> triggers, std::function<void()> action)
      : triggers_(std::move(triggers)), action_(std::move(action)) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize written = std::stringbuf::xsputn(s, n);
    check();
    return written;
  }
  int_type overflow(int_type c) override {
    const int_type result = std::stringbuf::overflow(c);
    check();
    return result;
  }

 private:
  void check() {
    const std::string text = str();
    while (next_ < triggers_.size()) {
      const std::size_t at = text.find(triggers_[next_], searched_);
      if (at == std::string::npos) return;
      searched_ = at + triggers_[next_].size();
      ++next_;
      action_();
    }
  }

  std::vector<std::string> triggers_;
  std::function<void()> action_;
  std::size_t next_ = 0;
  std::size_t searched_ = 0;
};

}  // namespace updater::testing
