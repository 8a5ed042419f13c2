#pragma once
// The window's pictures, drawn at start-up so the program carries no image
// files: the window icon, the tool bar glyphs, the main window's backdrop and
// the About picture.

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>

namespace updater::qt {

QIcon app_icon();
QIcon fpga_update_icon();
QIcon flash_update_icon();
QIcon stop_icon();
// The main window's backdrop, with the programmer's blue LED lit or dark.
QPixmap backdrop_picture(QSize size, bool led_lit);
QPixmap about_picture(QSize size);
// Where the About picture of `size` draws its chip's body; its legs stand
// out around it by an eighth of its side at most.
QRectF about_chip_body(QSize size);

}  // namespace updater::qt
