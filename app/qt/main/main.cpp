// The window program: usb-updater-gui [--sim[=OPTIONS]]

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/qt/artwork.h"
#include "app/qt/gui_session.h"
#include "app/qt/main_window.h"

namespace {

int run(QApplication& qapp) {
  using namespace updater;
  const QStringList qargs = QCoreApplication::arguments();
  const std::string program = QFileInfo(qargs.value(0)).fileName().toStdString();
  std::vector<std::string> args;
  for (qsizetype i = 1; i < qargs.size(); ++i) args.push_back(qargs[i].toStdString());

  qt::GuiOptions options;
  std::string error;
  if (!qt::parse_gui_arguments(args, options, error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(qt::gui_usage(program).c_str(), stdout);
    return 0;
  }
  const std::unique_ptr<qt::GuiSession> session = qt::GuiSession::create(options, error);
  if (!session) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 2;
  }

  qt::MainWindow window(session->app());
  window.centre_on_screen();
  window.show();
  window.start(QCoreApplication::applicationDirPath().toStdString());
  const int result = qapp.exec();

  if (!session->save_board(error)) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  // The name only: a display name would be appended to every window title.
  QCoreApplication::setApplicationName(updater::kApplicationTitle);
  QApplication::setWindowIcon(updater::qt::app_icon());
  try {
    return run(qapp);
  } catch (const std::exception& e) {
    // An error that escapes the message loop is shown, and the program ends
    // as a failure.
    QMessageBox::critical(nullptr, updater::kApplicationTitle, QString::fromLocal8Bit(e.what()));
    return 1;
  }
}
