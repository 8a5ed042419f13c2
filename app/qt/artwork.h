#pragma once
// The window's pictures, drawn at start-up so the program carries no image
// files: the window icon, the tool bar glyphs, the main window's backdrop and
// the About picture.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace updater::qt {

QIcon app_icon();
QIcon fpga_update_icon();
QIcon flash_update_icon();
QIcon stop_icon();
QPixmap backdrop_picture(QSize size);
QPixmap about_picture(QSize size);

}  // namespace updater::qt
