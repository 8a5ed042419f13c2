#pragma once
// What the Qt face adds to the window's command line (app/window/
// window_options.h): Qt's own options, passed on to the QApplication.

#include "app/window/window_options.h"

namespace updater::qt {

const window::WindowFace& qt_face();

}  // namespace updater::qt
