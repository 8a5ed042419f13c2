/*
 * Turns shapes into pixels held in memory. A shape first becomes one or more closed outlines of
 * straight segments; fill() then counts, row by row, how many sample points of a pixel lie inside,
 * and blend() lays the brush's colour over the stored pixel by that share. A line takes the same
 * path: stroke() builds it from a quad for each segment and a disc for each joint, and fills them
 * together. What is drawn later lies over what was drawn before.
 */
#include "app/window/pixel_canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace updater::window {

namespace {

// A pixel has 4 x 4 = 16 samples, so its coverage goes in steps of 1/16.
constexpr int kSamples = 4;  // per pixel in each direction
// Segments of a full circle when a curve is flattened.
constexpr int kCircleSegments = 64;

// Points along the arc around `centre` from angle `from` to `to` (radians).
void add_arc(PixelCanvas::Outline& out, Point centre, double rx, double ry, double from, double to) {
  // The steps follow the arc's share of a full circle: 64 for a whole turn, about 16 for a
  // quarter, and at least 2 for a tiny one.
  const int steps = std::max(2, static_cast<int>(std::ceil(std::abs(to - from) / (2 * std::numbers::pi) *
                                                           kCircleSegments)));
  // Both ends are included, so an arc of n steps gives n + 1 points.
  for (int i = 0; i <= steps; ++i) {
    const double a = from + (to - from) * i / steps;
    out.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
}

PixelCanvas::Outline ellipse_outline(const Rect& r) {
  PixelCanvas::Outline out;
  add_arc(out, r.centre(), r.width / 2, r.height / 2, 0, 2 * std::numbers::pi);
  out.pop_back();  // the first point again
  return out;
}

// The radius is cut to half the shorter side, so opposite arcs cannot overlap: a 20 x 10 box asked
// for 8 gets 5. The box's sides must not be negative, as clamp needs ordered bounds.
PixelCanvas::Outline rounded_outline(const Rect& r, double radius) {
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (radius == 0) return {{r.left(), r.top()}, {r.right(), r.top()}, {r.right(), r.bottom()}, {r.left(), r.bottom()}};
  constexpr double pi = std::numbers::pi;
  PixelCanvas::Outline out;
  // With y growing downwards, rising angles run clockwise on the picture: top right, bottom right,
  // bottom left, top left. The straight sides come from joining one arc's end to the next one's
  // start, so the order of the arcs matters.
  add_arc(out, {r.right() - radius, r.top() + radius}, radius, radius, -pi / 2, 0);
  add_arc(out, {r.right() - radius, r.bottom() - radius}, radius, radius, 0, pi / 2);
  add_arc(out, {r.left() + radius, r.bottom() - radius}, radius, radius, pi / 2, pi);
  add_arc(out, {r.left() + radius, r.top() + radius}, radius, radius, pi, 3 * pi / 2);
  return out;
}

// Where the outlines cross the line at height `y`, from left to right, each
// with +1 or -1 by the way the edge runs.
struct Crossing {
  double x;
  int direction;
};
std::vector<Crossing> crossings(const std::vector<PixelCanvas::Outline>& shape, double y) {
  std::vector<Crossing> out;
  for (const PixelCanvas::Outline& outline : shape) {
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const Point a = outline[i];
      const Point b = outline[(i + 1) % outline.size()];
      // A point exactly on the line counts as above it, so a corner shared by two edges is not
      // counted twice. This also skips level edges, which would divide by zero below. An edge from
      // (0, 0) to (10, 4) crosses y = 1 at x = 2.5 with direction +1.
      if ((a.y <= y) == (b.y <= y)) continue;
      out.push_back({a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x), b.y > a.y ? 1 : -1});
    }
  }
  std::sort(out.begin(), out.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
  return out;
}

// The signed area by the shoelace sum, positive for outlines that run clockwise on the picture:
// (0, 0), (2, 0), (2, 1), (0, 1) gives 4 / 2 = 2.
double area(const PixelCanvas::Outline& outline) {
  double twice = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Point a = outline[i];
    const Point b = outline[(i + 1) % outline.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2;
}

// Every outline turned the same way round, so that where two overlap the
// winding adds up instead of cancelling out.
void orient(PixelCanvas::Outline& outline) {
  if (area(outline) < 0) std::reverse(outline.begin(), outline.end());
}

Colour brush_colour(const Brush& brush, Point p) {
  switch (brush.kind) {
    case Brush::Kind::None:
      return {0, 0, 0, 0};
    case Brush::Kind::Solid:
      return brush.colour;
    case Brush::Kind::Linear: {
      const double dx = brush.to.x - brush.from.x, dy = brush.to.y - brush.from.y;
      const double length2 = dx * dx + dy * dy;
      // The point's projection on the gradient's line: 0 at `from`, 1 at `to`, and beyond these
      // outside them. From (0, 0) to (10, 0), the point (2.5, 7) gives 0.25. A line without length
      // gives 0 instead of a division by zero.
      const double at = length2 > 0 ? ((p.x - brush.from.x) * dx + (p.y - brush.from.y) * dy) / length2 : 0;
      return gradient_colour(brush.stops, at);
    }
    case Brush::Kind::Radial: {
      const double d = std::hypot(p.x - brush.from.x, p.y - brush.from.y);
      return gradient_colour(brush.stops, brush.radius > 0 ? d / brush.radius : 0);
    }
  }
  return {0, 0, 0, 0};
}

}  // namespace

PixelCanvas::PixelCanvas(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                              Rgba{0, 0, 0, 0}) {}

// x and y must lie inside the picture; no check is made. Channels are kept as doubles from 0 to 1
// and rounded only here, so repeated blending does not add up rounding errors: 0.5 becomes 128.
Colour PixelCanvas::pixel(int x, int y) const {
  const Rgba& p = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  auto byte = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255), 0L, 255L)); };
  return {byte(p.r), byte(p.g), byte(p.b), byte(p.a)};
}

void PixelCanvas::blend(int x, int y, Colour colour, double coverage) {
  Rgba& d = pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  const double a = colour.a / 255.0 * coverage;
  if (a <= 0) return;
  // Source over destination with straight alpha. Dividing by the new alpha keeps a colour pure
  // over an empty pixel: red at half coverage stays full red with alpha 0.5. The return above
  // keeps that divisor from being 0.
  const double out_a = a + d.a * (1 - a);
  auto mix = [&](double src, double dst) { return (src * a + dst * d.a * (1 - a)) / out_a; };
  d = {mix(colour.r / 255.0, d.r), mix(colour.g / 255.0, d.g), mix(colour.b / 255.0, d.b), out_a};
}

void PixelCanvas::fill(const std::vector<Outline>& shape, const Brush& brush) {
  if (brush.kind == Brush::Kind::None || shape.empty()) return;
  // Starting from the opposite edges makes a shape wholly to one side give an empty range: on a
  // width of 100, points from 120 to 130 give x0 = x1 = 100.
  double left = width_, top = height_, right = 0, bottom = 0;
  for (const Outline& outline : shape)
    for (const Point& p : outline) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  const int x0 = std::max(0, static_cast<int>(std::floor(left)));
  const int x1 = std::min(width_, static_cast<int>(std::ceil(right)));
  const int y0 = std::max(0, static_cast<int>(std::floor(top)));
  const int y1 = std::min(height_, static_cast<int>(std::ceil(bottom)));
  // Each sample row: the stretches where the outlines wind round it (the
  // nonzero rule), and the samples of each pixel that lie in them.
  std::vector<int> inside(static_cast<std::size_t>(x1 - x0));
  for (int y = y0; y < y1; ++y) {
    std::fill(inside.begin(), inside.end(), 0);
    for (int sy = 0; sy < kSamples; ++sy) {
      int wind = 0;
      double from = 0;
      // A stretch opens when the winding leaves 0 and closes when it returns there. Two
      // overlapping pieces wind 1, 2, 1, 0 and so give one stretch, not two.
      for (const Crossing& c : crossings(shape, y + (sy + 0.5) / kSamples)) {
        const int before = wind;
        wind += c.direction;
        if (before == 0 && wind != 0) from = c.x;
        if (before == 0 || wind != 0) continue;
        // Samples at x + (k + 0.5) / kSamples inside [from, c.x).
        const int first = std::max(x0 * kSamples, static_cast<int>(std::ceil(from * kSamples - 0.5)));
        // From 1.3 to 2.0, k runs from 5 to 7: the samples at 1.375, 1.625 and 1.875, all in pixel
        // 1.
        const int last = std::min(x1 * kSamples, static_cast<int>(std::ceil(c.x * kSamples - 0.5)));
        for (int k = first; k < last; ++k) ++inside[static_cast<std::size_t>(k / kSamples - x0)];
      }
    }
    for (int x = x0; x < x1; ++x) {
      const int n = inside[static_cast<std::size_t>(x - x0)];
      // The brush is asked once a pixel, at its centre; only the coverage comes from the samples.
      if (n) blend(x, y, brush_colour(brush, {x + 0.5, y + 0.5}), double(n) / (kSamples * kSamples));
    }
  }
}

void PixelCanvas::stroke(std::span<const Point> points, bool closed, const Pen& pen) {
  if (pen.width <= 0 || points.size() < 2) return;
  const double half = pen.width / 2;
  std::vector<Outline> pieces;
  // A closed line has one segment more, from the last point back to the first.
  const std::size_t segments = closed ? points.size() : points.size() - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Point a = points[i];
    const Point b = points[(i + 1) % points.size()];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    // A repeated point gives no direction to set the quad by, and would divide by zero.
    if (length == 0) continue;
    const double nx = -(b.y - a.y) / length * half, ny = (b.x - a.x) / length * half;
    Outline quad{{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    // Quads come out turned against the discs: (0, 0) to (10, 0) at width 2 has area -20. Left so,
    // quad and disc would cancel to 0 where they overlap and leave holes.
    orient(quad);
    pieces.push_back(std::move(quad));
  }
  // The corners between segments, and round ends, as discs.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool end = !closed && (i == 0 || i + 1 == points.size());
    if (end && !pen.round) continue;
    Outline disc = ellipse_outline({points[i].x - half, points[i].y - half, pen.width, pen.width});
    orient(disc);
    pieces.push_back(std::move(disc));
  }
  // One fill for all pieces, so a translucent pen is blended once where they overlap.
  fill(pieces, Brush::solid(pen.colour));
}

// The line is centred on the outline and drawn last, so its inner half covers the fill's edge.
void PixelCanvas::shape(const Outline& outline, const Pen& pen, const Brush& brush) {
  fill({outline}, brush);
  stroke(outline, true, pen);
}

void PixelCanvas::rect(const Rect& r, const Pen& pen, const Brush& brush) { shape(rounded_outline(r, 0), pen, brush); }

void PixelCanvas::rounded_rect(const Rect& r, double radius, const Pen& pen, const Brush& brush) {
  shape(rounded_outline(r, radius), pen, brush);
}

void PixelCanvas::ellipse(const Rect& r, const Pen& pen, const Brush& brush) { shape(ellipse_outline(r), pen, brush); }

void PixelCanvas::polygon(std::span<const Point> points, const Pen& pen, const Brush& brush) {
  shape(Outline(points.begin(), points.end()), pen, brush);
}

void PixelCanvas::polyline(std::span<const Point> points, const Pen& pen) { stroke(points, false, pen); }

void PixelCanvas::text(const Rect&, std::string_view, const TextStyle&) {
  throw std::logic_error("the pixel canvas draws no text");
}

}  // namespace updater::window
