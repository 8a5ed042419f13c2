#pragma once
// A stream buffer that hands each complete line, without its line end, to
// a sink: the runs on several programmers collect their lines this way, to
// print each under its programmer's name. A last line without its end goes
// at the end.

#include <functional>
#include <streambuf>
#include <string>
#include <utility>

namespace updater::cli {

class LineBuffer final : public std::streambuf {
 public:
  explicit LineBuffer(std::function<void(std::string)> sink) : sink_(std::move(sink)) {}
  ~LineBuffer() override {
    if (!pending_.empty()) sink_(std::move(pending_));
  }
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;

 protected:
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return traits_type::not_eof(ch);
    if (ch == '\n') {
      sink_(std::move(pending_));
      pending_.clear();
    } else {
      pending_ += static_cast<char>(ch);
    }
    return ch;
  }

 private:
  std::function<void(std::string)> sink_;
  std::string pending_;
};

}  // namespace updater::cli
