#include "app/qt/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <utility>

namespace updater::qt {

namespace {

// How far a chip's legs stand out from its body, as a share of its side.
constexpr qreal kChipLegShare = 0.12;
// The About picture: its margins and the text's width, as shares of its
// width, and the legs of its chip on each side.
constexpr qreal kAboutMargin = 0.06;
constexpr qreal kAboutTextWidth = 0.56;
constexpr int kAboutChipPins = 9;

const QColor kBoardGreen(22, 92, 62);
const QColor kTraceGold(206, 170, 84);
const QColor kChipBody(38, 40, 46);
const QColor kPinSilver(196, 200, 206);
const QColor kLedBlue(60, 130, 255);
const QColor kLedDark(34, 48, 72);

// Centre of leg `k` (1-based) of `pins` legs along a side of `length`.
qreal leg_centre(qreal start, qreal length, int pins, int k) { return start + length / (pins + 1) * k; }

// A chip with `pins` legs on each side of `body`.
void draw_chip(QPainter& p, const QRectF& body, int pins, const QString& label) {
  const qreal leg = qMin(body.width(), body.height()) * kChipLegShare;
  const qreal across_x = body.width() / (pins + 1) * 0.36;
  const qreal across_y = body.height() / (pins + 1) * 0.36;
  p.setPen(Qt::NoPen);
  p.setBrush(kPinSilver);
  for (int k = 1; k <= pins; ++k) {
    const qreal x = leg_centre(body.left(), body.width(), pins, k);
    const qreal y = leg_centre(body.top(), body.height(), pins, k);
    p.drawRect(QRectF(x - across_x / 2, body.top() - leg, across_x, leg));
    p.drawRect(QRectF(x - across_x / 2, body.bottom(), across_x, leg));
    p.drawRect(QRectF(body.left() - leg, y - across_y / 2, leg, across_y));
    p.drawRect(QRectF(body.right(), y - across_y / 2, leg, across_y));
  }
  const qreal corner = qMin(body.width(), body.height()) * 0.05;
  p.setBrush(kChipBody);
  p.drawRoundedRect(body, corner, corner);
  p.setBrush(QColor(90, 92, 100));
  const qreal dot = qMin(body.width(), body.height()) * 0.1;
  p.drawEllipse(QRectF(body.left() + dot, body.top() + dot, dot, dot));
  if (!label.isEmpty()) {
    QFont f("DejaVu Sans");
    f.setStyleHint(QFont::SansSerif);
    f.setBold(true);
    f.setPixelSize(qMax(6, int(body.height() * 0.22)));
    p.setFont(f);
    p.setPen(QColor(220, 222, 228));
    p.drawText(body, Qt::AlignCenter, label);
  }
}

// The USB plug outline: a rounded shell with two contacts.
void draw_usb_plug(QPainter& p, const QRectF& r) {
  p.setPen(QPen(kPinSilver.darker(130), r.height() * 0.08));
  p.setBrush(kPinSilver);
  p.drawRoundedRect(r, r.height() * 0.12, r.height() * 0.12);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 62, 70));
  const qreal w = r.width() * 0.18, h = r.height() * 0.22;
  p.drawRect(QRectF(r.left() + r.width() * 0.22, r.center().y() - h / 2, w, h));
  p.drawRect(QRectF(r.right() - r.width() * 0.22 - w, r.center().y() - h / 2, w, h));
}

QPixmap transparent_pixmap(QSize size) {
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  return pm;
}

// The "update" mark of the tool bar icons: a green arrow in the top right
// corner pointing down into the part; its shaft ends at `shaft_end`.
void draw_down_arrow(QPainter& p, qreal shaft_end) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 170, 70));
  QPainterPath arrow;
  arrow.moveTo(17, 0);
  arrow.lineTo(23, 0);
  arrow.lineTo(23, shaft_end);
  arrow.lineTo(24, shaft_end);
  arrow.lineTo(20, shaft_end + 5);
  arrow.lineTo(16, shaft_end);
  arrow.lineTo(17, shaft_end);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

QIcon icon_from(const QPixmap& pm) {
  QIcon icon;
  icon.addPixmap(pm);
  return icon;
}

}  // namespace

// The desktop menu's icon, packaging/usb-updater.svg, is this picture too:
// change both together.
QIcon app_icon() {
  QIcon icon;
  for (int side : {16, 32, 48, 64}) {
    QPixmap pm = transparent_pixmap(QSize(side, side));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBoardGreen);
    p.drawRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), side * 0.18, side * 0.18);
    draw_chip(p, QRectF(side * 0.28, side * 0.28, side * 0.44, side * 0.44), 3, QString());
    p.setBrush(kLedBlue);
    p.drawEllipse(QRectF(side * 0.72, side * 0.08, side * 0.18, side * 0.18));
    icon.addPixmap(pm);
  }
  return icon;
}

QIcon fpga_update_icon() {
  QPixmap pm = transparent_pixmap(QSize(24, 24));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  draw_chip(p, QRectF(4, 5, 15, 15), 3, QString());
  draw_down_arrow(p, 7);
  return icon_from(pm);
}

QIcon flash_update_icon() {
  QPixmap pm = transparent_pixmap(QSize(24, 24));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // An eight-leg package, the usual shape of a serial flash.
  p.setPen(Qt::NoPen);
  p.setBrush(kPinSilver);
  for (int i = 0; i < 4; ++i) {
    p.drawRect(QRectF(2, 8 + i * 4, 3, 2));
    p.drawRect(QRectF(17, 8 + i * 4, 3, 2));
  }
  p.setBrush(kChipBody);
  p.drawRoundedRect(QRectF(5, 6, 12, 17), 1.5, 1.5);
  draw_down_arrow(p, 6);
  return icon_from(pm);
}

QIcon stop_icon() {
  QPixmap pm = transparent_pixmap(QSize(24, 24));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // A red octagon with a white bar, the shape of a stop sign.
  QPolygonF octagon;
  for (const auto& [x, y] : {std::pair{8.0, 2.0}, {16.0, 2.0}, {22.0, 8.0}, {22.0, 16.0}, {16.0, 22.0},
                             {8.0, 22.0}, {2.0, 16.0}, {2.0, 8.0}})
    octagon << QPointF(x, y);
  p.setPen(QPen(QColor(140, 20, 20), 1));
  p.setBrush(QColor(210, 40, 40));
  p.drawPolygon(octagon);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6, 10.5, 12, 3));
  return icon_from(pm);
}

QPixmap backdrop_picture(QSize size, bool led_lit) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();

  // A light sky at the top, where the connection and version labels stand.
  QLinearGradient sky(0, 0, 0, h);
  sky.setColorAt(0.0, QColor(236, 242, 250));
  sky.setColorAt(0.22, QColor(214, 226, 242));
  sky.setColorAt(1.0, QColor(150, 172, 204));
  p.fillRect(pm.rect(), sky);

  // The target board, seen at a slant.
  const QRectF board(w * 0.08, h * 0.30, w * 0.84, h * 0.56);
  p.setPen(QPen(kBoardGreen.darker(160), 2));
  p.setBrush(kBoardGreen);
  p.drawRoundedRect(board, 10, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 40));
  for (const QPointF hole : {board.topLeft() + QPointF(12, 12), board.topRight() + QPointF(-20, 12),
                             board.bottomLeft() + QPointF(12, -20), board.bottomRight() + QPointF(-20, -20)})
    p.drawEllipse(QRectF(hole, QSizeF(8, 8)));

  constexpr int kFpgaPins = 7;
  const QRectF fpga(w * 0.42, h * 0.43, w * 0.30, w * 0.30);
  const QRectF flash(w * 0.17, h * 0.71, w * 0.10, w * 0.13);
  const QRectF usb(w * 0.13, h * 0.36, w * 0.16, w * 0.09);

  // Traces: four from the USB plug to the FPGA's left legs, four from the
  // flash to its bottom legs, routed so that none crosses another.
  p.setPen(QPen(kTraceGold, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  for (int i = 0; i < 4; ++i) {
    const qreal from_y = usb.center().y() - 9 + i * 6;
    const qreal turn_x = fpga.left() - 14 - i * 6;
    const qreal pin_y = leg_centre(fpga.top(), fpga.height(), kFpgaPins, i + 1);
    p.drawPolyline(QPolygonF{{usb.right(), from_y}, {turn_x, from_y}, {turn_x, pin_y}, {fpga.left(), pin_y}});

    const qreal flash_y = leg_centre(flash.top(), flash.height(), 4, i + 1);
    const qreal pin_x = leg_centre(fpga.left(), fpga.width(), kFpgaPins, i + 1);
    p.drawPolyline(QPolygonF{{flash.right(), flash_y}, {pin_x, flash_y}, {pin_x, fpga.bottom()}});
  }
  draw_chip(p, fpga, kFpgaPins, "FPGA");
  draw_chip(p, flash, 4, "SPI");
  draw_usb_plug(p, usb);

  // The programmer's blue LED: glowing when lit, a dark lens when not.
  const QPointF led(board.right() - 30, board.top() + 36);
  p.setPen(Qt::NoPen);
  if (led_lit) {
    QRadialGradient glow(led, 22);
    glow.setColorAt(0.0, QColor(120, 180, 255, 220));
    glow.setColorAt(1.0, QColor(60, 130, 255, 0));
    p.setBrush(glow);
    p.drawEllipse(led, 22, 22);
    p.setBrush(kLedBlue);
  } else {
    p.setBrush(kLedDark);
  }
  p.drawEllipse(led, 5, 5);

  QFont title("DejaVu Sans");
  title.setStyleHint(QFont::SansSerif);
  title.setBold(true);
  title.setPixelSize(20);
  p.setFont(title);
  p.setPen(QColor(30, 50, 90));
  p.drawText(QRectF(0, h * 0.17, w, 30), Qt::AlignCenter, "USB JTAG/SPI Updater");
  return pm;
}

QRectF about_chip_body(QSize size) {
  const qreal w = size.width(), h = size.height();
  const qreal side = h * 0.36;
  // The legs stand out by a share of the side (see draw_chip); the chip and
  // its legs keep the text's margin from the right edge.
  const qreal legs = side * kChipLegShare;
  return QRectF(w * (1 - kAboutMargin) - legs - side, (h - side) / 2, side, side);
}

QPixmap about_picture(QSize size) {
  QPixmap pm(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal w = size.width(), h = size.height();

  QLinearGradient back(0, 0, w, h);
  back.setColorAt(0.0, QColor(18, 40, 74));
  back.setColorAt(1.0, QColor(10, 80, 70));
  p.fillRect(pm.rect(), back);

  // A faint circuit pattern behind the text.
  p.setPen(QPen(QColor(206, 170, 84, 70), 2));
  for (int i = 0; i < 12; ++i) {
    const qreal y = h * 0.08 + i * h * 0.075;
    const qreal bend = w * (0.55 + 0.03 * (i % 4));
    p.drawLine(QPointF(0, y), QPointF(bend, y));
    p.drawLine(QPointF(bend, y), QPointF(bend + 40, y + 40));
    p.drawLine(QPointF(bend + 40, y + 40), QPointF(w, y + 40));
  }

  draw_chip(p, about_chip_body(size), kAboutChipPins, "FPGA");

  // The text keeps to the left part, clear of the chip.
  const qreal text_left = w * kAboutMargin, text_width = w * kAboutTextWidth;
  QFont title("DejaVu Sans");
  title.setStyleHint(QFont::SansSerif);
  title.setBold(true);
  title.setPixelSize(36);
  p.setFont(title);
  p.setPen(Qt::white);
  p.drawText(QRectF(text_left, h * 0.30, text_width, 54), Qt::AlignLeft | Qt::AlignVCenter, "USB JTAG/SPI Updater");

  QFont body = title;
  body.setBold(false);
  body.setPixelSize(22);
  p.setFont(body);
  p.setPen(QColor(210, 224, 240));
  p.drawText(QRectF(text_left, h * 0.42, text_width, 34), Qt::AlignLeft | Qt::AlignVCenter, "Version 1.4");
  p.drawText(QRectF(text_left, h * 0.49, text_width, 68), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             "Updates FPGA code, SPI flash and programmer firmware");
  body.setPixelSize(16);
  p.setFont(body);
  p.setPen(QColor(160, 180, 200));
  p.drawText(QRectF(0, h - 40, w, 30), Qt::AlignCenter, "Click to close");
  return pm;
}

}  // namespace updater::qt
