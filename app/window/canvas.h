#pragma once
// The small drawing interface the window's pictures are drawn through, so
// each picture is described once (artwork.h) and every face renders it with
// its own means: Qt with a QPainter, the Win32 face with GDI+, and the
// build with a pixel canvas (pixel_canvas.h) for the icon files' pictures
// and an SVG canvas (svg_canvas.h) for the desktop's scalable icon.
// Coordinates are pixels of the picture, x to the right, y downwards.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace updater::window {

struct Colour {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct Point {
  double x = 0, y = 0;
};

struct Size {
  int width = 0, height = 0;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  double left() const { return x; }
  double top() const { return y; }
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  Point centre() const { return {x + width / 2, y + height / 2}; }
};

struct GradientStop {
  double at;  // 0 at the gradient's start, 1 at its end
  Colour colour;
};

// How a shape is filled: not at all, with one colour, with a linear
// gradient from `from` to `to`, or with a radial one around `from` out to
// `radius` (beyond the ends the end colours go on).
struct Brush {
  enum class Kind { None, Solid, Linear, Radial };
  Kind kind = Kind::None;
  Colour colour;
  Point from, to;
  double radius = 0;
  std::vector<GradientStop> stops;

  static Brush none() { return {}; }
  static Brush solid(Colour c) { return {Kind::Solid, c, {}, {}, 0, {}}; }
  static Brush linear(Point from, Point to, std::vector<GradientStop> stops) {
    return {Kind::Linear, {}, from, to, 0, std::move(stops)};
  }
  static Brush radial(Point centre, double radius, std::vector<GradientStop> stops) {
    return {Kind::Radial, {}, centre, {}, radius, std::move(stops)};
  }
};

// How a shape is outlined; a width of 0 draws no outline. Lines end flat,
// or round (caps and joins) when `round` is set.
struct Pen {
  Colour colour;
  double width = 0;
  bool round = false;
};

struct TextStyle {
  double pixels = 12;  // the font's height in pixels
  bool bold = false;
  Colour colour;
  enum class Align { Left, Centre } align = Align::Left;
  // Left-aligned text: vertically centred in its box, or from its top with
  // its words wrapped to the box's width.
  bool wrap = false;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void rect(const Rect& r, const Pen& pen, const Brush& brush) = 0;
  virtual void rounded_rect(const Rect& r, double radius, const Pen& pen, const Brush& brush) = 0;
  virtual void ellipse(const Rect& r, const Pen& pen, const Brush& brush) = 0;
  virtual void polygon(std::span<const Point> points, const Pen& pen, const Brush& brush) = 0;
  virtual void polyline(std::span<const Point> points, const Pen& pen) = 0;
  // A line of text (UTF-8) in a sans-serif font, centred in `box` or as
  // `style` says.
  virtual void text(const Rect& box, std::string_view text, const TextStyle& style) = 0;
};

// Evaluates a gradient's colour at `at` (0..1, clamped), for canvases that
// mix the colours themselves.
Colour gradient_colour(std::span<const GradientStop> stops, double at);

}  // namespace updater::window
