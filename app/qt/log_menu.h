#pragma once
// The log's context menu. "Copy" and "Select All" act on the text shown;
// "Save Log As..." writes the whole log to a file (window::save_log); on the
// main window's log, "Open Log Window" shows all of it in a resizable window
// (LogWindow). The captions are the shared ones (app/window/window_texts.h).

#include <QMenu>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <functional>
#include <memory>

namespace updater::qt {

class LogMenu : public QObject {
 public:
  // Gives `view` this menu. `log_text` is the whole log as shown;
  // `open_window`, when set, adds "Open Log Window".
  LogMenu(QPlainTextEdit& view, std::function<QString()> log_text, std::function<void()> open_window = {});

  // The menu a right click on the log shows.
  std::unique_ptr<QMenu> make_menu();
  // "Save Log As...": asks for a file and writes the log there; a failure
  // is shown in a message box.
  void save_as();

 private:
  QPlainTextEdit& view_;
  std::function<QString()> log_text_;
  std::function<void()> open_window_;
  QString last_folder_;
};

}  // namespace updater::qt
