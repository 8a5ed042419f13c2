#pragma once
// Renders the window's pictures (app/window/artwork.h) with a QPainter.

#include <QPainter>

#include "app/window/canvas.h"

namespace updater::qt {

class QtCanvas final : public window::Canvas {
 public:
  // Draws on what `painter` paints on, antialiased.
  explicit QtCanvas(QPainter& painter);

  void rect(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) override;
  void rounded_rect(const window::Rect& r, double radius, const window::Pen& pen,
                    const window::Brush& brush) override;
  void ellipse(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) override;
  void polygon(std::span<const window::Point> points, const window::Pen& pen, const window::Brush& brush) override;
  void polyline(std::span<const window::Point> points, const window::Pen& pen) override;
  void text(const window::Rect& box, std::string_view text, const window::TextStyle& style) override;

 private:
  void use(const window::Pen& pen, const window::Brush& brush);
  QPainter& p_;
};

}  // namespace updater::qt
