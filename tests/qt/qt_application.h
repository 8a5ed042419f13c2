#pragma once
// The one QApplication a test program may have, made on first use.

class QApplication;

namespace updater::testing {

QApplication& qt_application();

}  // namespace updater::testing
