#pragma once
// Starting Qt for the window. Qt ends the program with an abort (exit status
// 134) and several lines about plugins when its platform cannot start, most
// often because there is no display. WindowStartGuard holds back Qt's
// messages while the QApplication is made: if the platform fails, the
// program says why in one line and exits with status 2; if the start goes
// well, what Qt said is passed on as it would have been.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>
#include <vector>

namespace updater::qt {

// Exit status when the window cannot be opened: the environment or the
// command line does not allow it, as with a bad option.
inline constexpr int kNoWindowStatus = 2;

// Why the window could not start, in one line without the program's name:
// from what Qt said while it tried (its messages in order, the fatal one
// last) and the DISPLAY variable (null when unset).
std::string window_start_failure(const QStringList& qt_messages, const char* display);

class WindowStartGuard {
 public:
  // `program` prefixes the line printed on failure.
  explicit WindowStartGuard(std::string program);
  ~WindowStartGuard();
  WindowStartGuard(const WindowStartGuard&) = delete;
  WindowStartGuard& operator=(const WindowStartGuard&) = delete;

  // The QApplication exists: Qt's own message handling is back, and the
  // messages held back go out through it.
  void started();

 private:
  struct HeldMessage {
    QtMsgType type;
    std::string category, file, function;
    int line;
    QString text;
  };
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);
  void hand_on();

  std::string program_;
  QtMessageHandler previous_ = nullptr;
  bool holding_ = false;
  std::vector<HeldMessage> held_;
};

}  // namespace updater::qt
