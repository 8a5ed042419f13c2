#include "app/qt/qt_canvas.h"

#include <QFont>
#include <QLinearGradient>
#include <QPolygonF>
#include <QRadialGradient>

#include "app/qt/qt_text.h"

namespace updater::qt {

namespace {

QColor to_qcolor(const window::Colour& c) { return QColor(c.r, c.g, c.b, c.a); }
QRectF to_qrect(const window::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }
QPointF to_qpoint(const window::Point& p) { return QPointF(p.x, p.y); }

QPolygonF to_qpolygon(std::span<const window::Point> points) {
  QPolygonF polygon;
  for (const window::Point& p : points) polygon << to_qpoint(p);
  return polygon;
}

QBrush to_qbrush(const window::Brush& brush) {
  using Kind = window::Brush::Kind;
  auto with_stops = [&](QGradient& gradient) {
    for (const window::GradientStop& stop : brush.stops) gradient.setColorAt(stop.at, to_qcolor(stop.colour));
    return QBrush(gradient);
  };
  switch (brush.kind) {
    case Kind::None:
      return Qt::NoBrush;
    case Kind::Solid:
      return to_qcolor(brush.colour);
    case Kind::Linear: {
      QLinearGradient gradient(to_qpoint(brush.from), to_qpoint(brush.to));
      return with_stops(gradient);
    }
    case Kind::Radial: {
      QRadialGradient gradient(to_qpoint(brush.from), brush.radius);
      return with_stops(gradient);
    }
  }
  return Qt::NoBrush;
}

QPen to_qpen(const window::Pen& pen) {
  if (pen.width <= 0) return Qt::NoPen;
  return QPen(to_qcolor(pen.colour), pen.width, Qt::SolidLine, pen.round ? Qt::RoundCap : Qt::FlatCap,
              pen.round ? Qt::RoundJoin : Qt::MiterJoin);
}

}  // namespace

QtCanvas::QtCanvas(QPainter& painter) : p_(painter) { p_.setRenderHint(QPainter::Antialiasing); }

void QtCanvas::use(const window::Pen& pen, const window::Brush& brush) {
  p_.setPen(to_qpen(pen));
  p_.setBrush(to_qbrush(brush));
}

void QtCanvas::rect(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) {
  use(pen, brush);
  p_.drawRect(to_qrect(r));
}

void QtCanvas::rounded_rect(const window::Rect& r, double radius, const window::Pen& pen,
                            const window::Brush& brush) {
  use(pen, brush);
  p_.drawRoundedRect(to_qrect(r), radius, radius);
}

void QtCanvas::ellipse(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) {
  use(pen, brush);
  p_.drawEllipse(to_qrect(r));
}

void QtCanvas::polygon(std::span<const window::Point> points, const window::Pen& pen, const window::Brush& brush) {
  use(pen, brush);
  p_.drawPolygon(to_qpolygon(points));
}

void QtCanvas::polyline(std::span<const window::Point> points, const window::Pen& pen) {
  use(pen, window::Brush::none());
  p_.drawPolyline(to_qpolygon(points));
}

void QtCanvas::text(const window::Rect& box, std::string_view text, const window::TextStyle& style) {
  QFont font("DejaVu Sans");
  font.setStyleHint(QFont::SansSerif);
  font.setBold(style.bold);
  font.setPixelSize(static_cast<int>(style.pixels));
  p_.setFont(font);
  p_.setPen(to_qcolor(style.colour));
  int flags = style.align == window::TextStyle::Align::Centre ? Qt::AlignCenter : Qt::AlignLeft;
  if (style.align == window::TextStyle::Align::Left)
    flags |= style.wrap ? Qt::AlignTop | Qt::TextWordWrap : Qt::AlignVCenter;
  p_.drawText(to_qrect(box), flags, to_qstring(text));
}

}  // namespace updater::qt
