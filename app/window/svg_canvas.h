#pragma once
// A canvas that writes the picture as SVG text, shape for shape, with the
// colours and coordinates it is drawn with: the desktop's scalable icon is
// made from draw_app_icon at build time with it, so the packaged icon is the
// window's own drawing and not a copy of it. The outlines follow the pixel
// canvas (pixel_canvas.h): round joins, flat line ends unless the pen asks
// for round ones, shapes filled by the nonzero rule, gradients that keep
// their end colours beyond their ends.

#include <string>
#include <string_view>

#include "app/window/canvas.h"

namespace updater::window {

class SvgCanvas final : public Canvas {
 public:
  // An empty picture of `width` x `height` pixels (its view box too).
  SvgCanvas(int width, int height);

  // The whole SVG file: the shapes drawn so far, in their order, after an
  // XML comment saying `note` when it is not empty.
  std::string document(std::string_view note = {}) const;

  void rect(const Rect& r, const Pen& pen, const Brush& brush) override;
  void rounded_rect(const Rect& r, double radius, const Pen& pen, const Brush& brush) override;
  void ellipse(const Rect& r, const Pen& pen, const Brush& brush) override;
  void polygon(std::span<const Point> points, const Pen& pen, const Brush& brush) override;
  void polyline(std::span<const Point> points, const Pen& pen) override;
  // A line of text; wrapped text needs the font's measures, which an SVG
  // file leaves to whoever shows it, so a wrapping style throws.
  void text(const Rect& box, std::string_view text, const TextStyle& style) override;

 private:
  // The fill and stroke attributes of a shape; a gradient's definition goes
  // out first.
  std::string paint(const Pen& pen, const Brush& brush);
  std::string stroke(const Pen& pen) const;
  std::string points(std::span<const Point> points) const;

  int width_, height_;
  int gradients_ = 0;
  std::string body_;
};

}  // namespace updater::window
