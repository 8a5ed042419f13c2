#include "app/qt/artwork.h"

#include <QPainter>

#include "app/qt/qt_canvas.h"
#include "app/window/artwork.h"

namespace updater::qt {

namespace {

// A picture of `size` drawn by `draw`, on a transparent ground.
template <typename Draw>
QPixmap drawn(QSize size, Draw draw) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  QtCanvas canvas(painter);
  draw(canvas);
  return pm;
}

window::Size to_size(QSize size) { return {size.width(), size.height()}; }

}  // namespace

QIcon app_icon() {
  QIcon icon;
  for (const int side : window::kIconSides)
    icon.addPixmap(drawn(QSize(side, side), [side](window::Canvas& c) { window::draw_app_icon(c, side); }));
  return icon;
}

QIcon tool_bar_icon(std::string_view action) {
  const std::optional<window::Glyph> glyph = window::tool_bar_glyph(action);
  if (!glyph) return {};
  QIcon icon;
  icon.addPixmap(drawn(QSize(window::kGlyphSide, window::kGlyphSide),
                       [glyph](window::Canvas& c) { window::draw_glyph(c, *glyph); }));
  return icon;
}

QPixmap backdrop_picture(QSize size, bool led_lit) {
  return drawn(size, [&](window::Canvas& c) { window::draw_backdrop(c, to_size(size), led_lit); });
}

QPixmap about_picture(QSize size) {
  return drawn(size, [&](window::Canvas& c) { window::draw_about(c, to_size(size)); });
}

}  // namespace updater::qt
