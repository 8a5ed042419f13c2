#pragma once
// The read-only log. It mirrors the log model's text; since the model only
// appends or rewrites its last line, each change re-renders only the lines
// from the first one that differs (window::log_edit), so a long log stays
// cheap to update.

#include <QPlainTextEdit>
#include <string>

namespace updater::qt {

class LogView : public QPlainTextEdit {
 public:
  explicit LogView(QWidget* parent = nullptr);
  void show_text(const std::string& model_text);

 private:
  std::string shown_;
};

}  // namespace updater::qt
