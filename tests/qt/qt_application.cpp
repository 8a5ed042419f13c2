#include "qt/qt_application.h"

#include <QApplication>

namespace updater::testing {

QApplication& qt_application() {
  static int argc = 1;
  static char name[] = "test_qt";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace updater::testing
