#pragma once
// The read-only log. It mirrors the log model's text; since the model only
// appends or rewrites its last line, each change re-renders only the lines
// from the first one that differs, so a long log stays cheap to update.

#include <QPlainTextEdit>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace updater::qt {

// Where two log texts part: the widget keeps lines before `first_line` and
// replaces the rest with the text of `now` from `tail_start` on.
struct LogEdit {
  int first_line = 0;
  std::size_t tail_start = 0;
};
// Nothing when the texts are equal.
std::optional<LogEdit> log_edit(std::string_view shown, std::string_view now);

class LogView : public QPlainTextEdit {
 public:
  explicit LogView(QWidget* parent = nullptr);
  void show_text(const std::string& model_text);

 private:
  std::string shown_;
};

}  // namespace updater::qt
