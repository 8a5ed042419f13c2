#pragma once
// The whole log in a window of its own, for reading what the window's
// fixed, unwrapped log cuts off: resizable, its lines wrapped to its width,
// and following new lines while it is scrolled to the end. A reader who
// scrolled up to an earlier line, or selected some text, is left there.

#include <QPlainTextEdit>
#include <QWidget>
#include <string>

namespace updater::qt {

class LogWindow : public QWidget {
 public:
  // A window of its own that stays with `parent` (and goes with it).
  explicit LogWindow(QWidget* parent);
  // Mirrors the log model's text; only the lines from the first one that
  // differs are redrawn.
  void show_text(const std::string& model_text);
  QPlainTextEdit* view() const { return view_; }

 private:
  QPlainTextEdit* view_;
  std::string shown_;
};

}  // namespace updater::qt
