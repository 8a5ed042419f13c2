#pragma once
// An output stream's buffer that keeps what is written and runs an action
// when a text appears in it: the first trigger's action when its text
// appears, then the next one's when its text appears after that, and so
// on. A user who presses Ctrl-C, or plugs in the next board, when the
// screen shows a line.

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace updater::testing {

class TriggerBuffer final : public std::stringbuf {
 public:
  using Trigger = std::pair<std::string, std::function<void()>>;
  explicit TriggerBuffer(std::vector<Trigger> triggers) : triggers_(std::move(triggers)) {}

  // How many triggers have fired.
  std::size_t fired() const { return next_; }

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
      const std::size_t at = text.find(triggers_[next_].first, searched_);
      if (at == std::string::npos) return;
      searched_ = at + triggers_[next_].first.size();
      // The action may write to this stream again.
      const std::function<void()> action = triggers_[next_++].second;
      action();
    }
  }

  std::vector<Trigger> triggers_;
  std::size_t next_ = 0;
  std::size_t searched_ = 0;
};

}  // namespace updater::testing
