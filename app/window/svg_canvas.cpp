/*
 * Writes each drawing call as an SVG element at the end of body_, so the order of calls is the
 * order of painting. paint() and stroke() turn brushes and pens into attributes, and document()
 * puts the XML header and the svg element around what has gathered so far. It changes nothing, so
 * drawing can go on after it.
 */
#include "app/window/svg_canvas.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace updater::window {

namespace {

// A coordinate or share with up to three decimals, no trailing zeros.
std::string number(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  std::string out = buffer;
  while (out.back() == '0') out.pop_back();
  // The three decimals guarantee a point, where the stripping of zeros stops at the latest: 12.500
  // becomes 12.5, and 100.000 becomes "100." and then 100.
  if (out.back() == '.') out.pop_back();
  // A tiny negative value such as -0.0004 is printed as -0.000 and would be left as "-0".
  if (out == "-0") out = "0";
  return out;
}

// The seven characters and the closing null fill the buffer exactly. Alpha is left out here;
// colour_attributes() writes it as an opacity.
std::string hex(Colour c) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", c.r, c.g, c.b);
  return buffer;
}

// name="colour" and, for a colour that is not opaque, its opacity="share".
std::string colour_attributes(std::string_view name, std::string_view opacity, Colour c) {
  std::string out = " " + std::string(name) + "=\"" + hex(c) + "\"";
  // Opacity is a share of 1: alpha 128 gives 0.502. Full opacity is SVG's default and needs no
  // attribute.
  if (c.a != 255) out += " " + std::string(opacity) + "=\"" + number(c.a / 255.0) + "\"";
  return out;
}

std::string attribute(std::string_view name, double v) { return " " + std::string(name) + "=\"" + number(v) + "\""; }

// Text as XML character data or an attribute value.
std::string escaped(std::string_view text) {
  // Characters are replaced one at a time, so the "&" of an entity just written is not escaped
  // again.
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

}  // namespace

SvgCanvas::SvgCanvas(int width, int height) : width_(width), height_(height) {}

std::string SvgCanvas::document(std::string_view note) const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!note.empty()) {
    // A comment may not hold "--".
    std::string text(note);
    // The search starts over after each replacement, as a longer run still holds a pair: "---"
    // becomes "- --" and then "- - -".
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--")) text.replace(at, 2, "- -");
    out += "<!-- " + text + " -->\n";
  }
  // The view box repeats the size, so one SVG unit is one pixel and coordinates go out unscaled.
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width_) + "\" height=\"" +
         std::to_string(height_) + "\" viewBox=\"0 0 " + std::to_string(width_) + " " + std::to_string(height_) +
         "\">\n" + body_ + "</svg>\n";
  return out;
}

std::string SvgCanvas::stroke(const Pen& pen) const {
  // Without stroke attributes SVG draws no line, so an empty string is enough.
  if (pen.width <= 0) return "";
  // The pixel canvas joins a line's pieces round, whatever the pen.
  return colour_attributes("stroke", "stroke-opacity", pen.colour) + attribute("stroke-width", pen.width) +
         " stroke-linejoin=\"round\" stroke-linecap=\"" + (pen.round ? "round" : "butt") + "\"";
}

// For a gradient this also writes to body_. Callers must therefore call it before they begin their
// own element, or the definition would land inside that element's tag.
std::string SvgCanvas::paint(const Pen& pen, const Brush& brush) {
  std::string fill;
  switch (brush.kind) {
    case Brush::Kind::None:
      // Must be said outright: SVG fills a shape without a fill attribute in black.
      fill = " fill=\"none\"";
      break;
    case Brush::Kind::Solid:
      fill = colour_attributes("fill", "fill-opacity", brush.colour);
      break;
    case Brush::Kind::Linear:
    case Brush::Kind::Radial: {
      // The counter gives each gradient its own id, even when two brushes are equal, so that a
      // shape's url() finds its own definition.
      const std::string id = "gradient" + std::to_string(++gradients_);
      const bool linear = brush.kind == Brush::Kind::Linear;
      // userSpaceOnUse makes the gradient's points picture coordinates, as the brush holds them;
      // SVG's default would measure them against the shape's bounding box.
      body_ += "  <defs>\n    <" + std::string(linear ? "linearGradient" : "radialGradient") + " id=\"" + id +
               "\" gradientUnits=\"userSpaceOnUse\"";
      if (linear)
        body_ += attribute("x1", brush.from.x) + attribute("y1", brush.from.y) + attribute("x2", brush.to.x) +
                 attribute("y2", brush.to.y);
      else
        body_ += attribute("cx", brush.from.x) + attribute("cy", brush.from.y) + attribute("r", brush.radius);
      body_ += ">\n";
      // SVG offsets run from 0 to 1, so stops outside are moved to the nearer end.
      for (const GradientStop& stop : brush.stops)
        body_ += "      <stop" + attribute("offset", std::clamp(stop.at, 0.0, 1.0)) +
                 colour_attributes("stop-color", "stop-opacity", stop.colour) + "/>\n";
      body_ += "    </" + std::string(linear ? "linearGradient" : "radialGradient") + ">\n  </defs>\n";
      fill = " fill=\"url(#" + id + ")\"";
      break;
    }
  }
  return fill + stroke(pen);
}

void SvgCanvas::rect(const Rect& r, const Pen& pen, const Brush& brush) { rounded_rect(r, 0, pen, brush); }

void SvgCanvas::rounded_rect(const Rect& r, double radius, const Pen& pen, const Brush& brush) {
  // Round corners of one radius, at most half the shorter side, as the
  // pixel canvas draws them (SVG would shorten each direction by itself).
  radius = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  const std::string style = paint(pen, brush);
  body_ += "  <rect" + attribute("x", r.x) + attribute("y", r.y) + attribute("width", r.width) +
           attribute("height", r.height);
  // A square corner needs no rx and ry, which is how rect() gets its plain box.
  if (radius > 0) body_ += attribute("rx", radius) + attribute("ry", radius);
  body_ += style + "/>\n";
}

void SvgCanvas::ellipse(const Rect& r, const Pen& pen, const Brush& brush) {
  const std::string style = paint(pen, brush);
  const Point c = r.centre();
  // SVG wants the centre and half the sides: a box at (10, 20) of 40 x 30 becomes cx 30, cy 35, rx
  // 20, ry 15.
  body_ += "  <ellipse" + attribute("cx", c.x) + attribute("cy", c.y) + attribute("rx", r.width / 2) +
           attribute("ry", r.height / 2) + style + "/>\n";
}

std::string SvgCanvas::points(std::span<const Point> points) const {
  std::string out = " points=\"";
  for (std::size_t i = 0; i < points.size(); ++i)
    out += (i ? " " : "") + number(points[i].x) + "," + number(points[i].y);
  return out + "\"";
}

// No fill rule is written, because SVG's default is the nonzero rule. The element closes itself,
// so the first point is not repeated.
void SvgCanvas::polygon(std::span<const Point> pts, const Pen& pen, const Brush& brush) {
  const std::string style = paint(pen, brush);
  body_ += "  <polygon" + points(pts) + style + "/>\n";
}

void SvgCanvas::polyline(std::span<const Point> pts, const Pen& pen) {
  // The same test as in the pixel canvas's stroke(), so both leave out the same lines.
  if (pen.width <= 0 || pts.size() < 2) return;
  // Without fill="none" SVG would fill the area between the line and its closing chord.
  body_ += "  <polyline" + points(pts) + " fill=\"none\"" + stroke(pen) + "/>\n";
}

void SvgCanvas::text(const Rect& box, std::string_view text, const TextStyle& style) {
  const bool centred = style.align == TextStyle::Align::Centre;
  if (!centred && style.wrap) throw std::logic_error("the SVG canvas cannot wrap text: it knows no font's measures");
  const Point c = box.centre();
  // x is the box's middle or its left edge, matched by text-anchor; y is the box's middle in both
  // cases, with dominant-baseline centring the line on it.
  body_ += "  <text" + attribute("x", centred ? c.x : box.left()) + attribute("y", c.y) +
           " font-family=\"sans-serif\"" + attribute("font-size", style.pixels) +
           (style.bold ? " font-weight=\"bold\"" : "") + (centred ? " text-anchor=\"middle\"" : "") +
           " dominant-baseline=\"central\"" + colour_attributes("fill", "fill-opacity", style.colour) + ">" + escaped(text) +
           "</text>\n";
}

}  // namespace updater::window
