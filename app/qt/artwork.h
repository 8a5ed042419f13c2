#pragma once
// The window's pictures (app/window/artwork.h), rendered with Qt at
// start-up: the window icon, the tool bar glyphs, the main window's backdrop
// and the About picture.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <string_view>

namespace updater::qt {

QIcon app_icon();
// The glyph of a tool bar action; an empty icon for an action without one.
QIcon tool_bar_icon(std::string_view action);
// The main window's backdrop, with the programmer's blue LED lit or dark.
QPixmap backdrop_picture(QSize size, bool led_lit);
QPixmap about_picture(QSize size);

}  // namespace updater::qt
