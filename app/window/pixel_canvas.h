#pragma once
// A canvas that draws into memory, for pictures that have to exist as
// pixels before any toolkit runs: the Windows icon file and the desktop's
// PNG icons are made from draw_app_icon at build time with it. Shapes are filled
// with their coverage of each pixel (4 x 4 samples), blended over what is
// there. It draws no text: the pictures drawn with it have none, and a text
// would need fonts that a build machine may lack, so text() throws.

#include <cstdint>
#include <vector>

#include "app/window/canvas.h"

namespace updater::window {

class PixelCanvas final : public Canvas {
 public:
  // A transparent picture of `width` x `height` pixels.
  PixelCanvas(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at x, y: straight (not premultiplied) red, green, blue, alpha.
  Colour pixel(int x, int y) const;

  void rect(const Rect& r, const Pen& pen, const Brush& brush) override;
  void rounded_rect(const Rect& r, double radius, const Pen& pen, const Brush& brush) override;
  void ellipse(const Rect& r, const Pen& pen, const Brush& brush) override;
  void polygon(std::span<const Point> points, const Pen& pen, const Brush& brush) override;
  void polyline(std::span<const Point> points, const Pen& pen) override;
  void text(const Rect& box, std::string_view text, const TextStyle& style) override;

  // One closed outline; a shape is filled where the outlines around a point
  // wind round it (the nonzero rule), so overlapping parts of a stroke
  // count once.
  using Outline = std::vector<Point>;

 private:
  // Fills `shape` (outlines) with `brush`.
  void fill(const std::vector<Outline>& shape, const Brush& brush);
  // Draws the closed or open line through `points` with `pen`.
  void stroke(std::span<const Point> points, bool closed, const Pen& pen);
  void shape(const Outline& outline, const Pen& pen, const Brush& brush);
  void blend(int x, int y, Colour colour, double coverage);

  int width_, height_;
  struct Rgba {
    double r, g, b, a;
  };
  std::vector<Rgba> pixels_;
};

}  // namespace updater::window
