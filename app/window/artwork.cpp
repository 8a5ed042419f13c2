#include "app/window/artwork.h"

#include <algorithm>
#include <string>

#include "app/action_names.h"

namespace updater::window {

namespace {

// How far a chip's legs stand out from its body, as a share of its side.
constexpr double kChipLegShare = 0.12;
// The About picture: its margins and the text's width, as shares of its
// width, and the legs of its chip on each side.
constexpr double kAboutMargin = 0.06;
constexpr double kAboutTextWidth = 0.56;
constexpr int kAboutChipPins = 9;

constexpr Colour kBoardGreen{22, 92, 62};
constexpr Colour kBoardEdge{14, 58, 39};
constexpr Colour kTraceGold{206, 170, 84};
constexpr Colour kChipBody{38, 40, 46};
constexpr Colour kChipDot{90, 92, 100};
constexpr Colour kChipLabel{220, 222, 228};
constexpr Colour kPinSilver{196, 200, 206};
constexpr Colour kPlugEdge{151, 154, 158};
constexpr Colour kPlugContact{60, 62, 70};
constexpr Colour kLedBlue{60, 130, 255};
constexpr Colour kLedDark{34, 48, 72};
constexpr Colour kArrowGreen{40, 170, 70};

const Pen kNoPen{};

Brush solid(Colour c) { return Brush::solid(c); }

// Centre of leg `k` (1-based) of `pins` legs along a side of `length`.
double leg_centre(double start, double length, int pins, int k) { return start + length / (pins + 1) * k; }

// A chip with `pins` legs on each side of `body`.
void draw_chip(Canvas& c, const Rect& body, int pins, std::string_view label) {
  const double leg = std::min(body.width, body.height) * kChipLegShare;
  const double across_x = body.width / (pins + 1) * 0.36;
  const double across_y = body.height / (pins + 1) * 0.36;
  for (int k = 1; k <= pins; ++k) {
    const double x = leg_centre(body.left(), body.width, pins, k);
    const double y = leg_centre(body.top(), body.height, pins, k);
    c.rect({x - across_x / 2, body.top() - leg, across_x, leg}, kNoPen, solid(kPinSilver));
    c.rect({x - across_x / 2, body.bottom(), across_x, leg}, kNoPen, solid(kPinSilver));
    c.rect({body.left() - leg, y - across_y / 2, leg, across_y}, kNoPen, solid(kPinSilver));
    c.rect({body.right(), y - across_y / 2, leg, across_y}, kNoPen, solid(kPinSilver));
  }
  const double side = std::min(body.width, body.height);
  c.rounded_rect(body, side * 0.05, kNoPen, solid(kChipBody));
  const double dot = side * 0.1;
  c.ellipse({body.left() + dot, body.top() + dot, dot, dot}, kNoPen, solid(kChipDot));
  if (!label.empty()) {
    TextStyle style;
    style.bold = true;
    style.pixels = std::max(6, static_cast<int>(body.height * 0.22));
    style.colour = kChipLabel;
    style.align = TextStyle::Align::Centre;
    c.text(body, label, style);
  }
}

// The USB plug outline: a rounded shell with two contacts.
void draw_usb_plug(Canvas& c, const Rect& r) {
  c.rounded_rect(r, r.height * 0.12, Pen{kPlugEdge, r.height * 0.08}, solid(kPinSilver));
  const double w = r.width * 0.18, h = r.height * 0.22;
  c.rect({r.left() + r.width * 0.22, r.centre().y - h / 2, w, h}, kNoPen, solid(kPlugContact));
  c.rect({r.right() - r.width * 0.22 - w, r.centre().y - h / 2, w, h}, kNoPen, solid(kPlugContact));
}

// The "update" mark of the tool bar glyphs: a green arrow in the top right
// corner pointing down into the part; its shaft ends at `shaft_end`.
void draw_down_arrow(Canvas& c, double shaft_end) {
  const Point arrow[] = {{17, 0},         {23, 0},         {23, shaft_end},    {24, shaft_end},
                         {20, shaft_end + 5}, {16, shaft_end}, {17, shaft_end}};
  c.polygon(arrow, kNoPen, solid(kArrowGreen));
}

TextStyle text_style(double pixels, bool bold, Colour colour, TextStyle::Align align, bool wrap = false) {
  TextStyle style;
  style.pixels = pixels;
  style.bold = bold;
  style.colour = colour;
  style.align = align;
  style.wrap = wrap;
  return style;
}

}  // namespace

Colour gradient_colour(std::span<const GradientStop> stops, double at) {
  if (stops.empty()) return {};
  at = std::clamp(at, 0.0, 1.0);
  if (at <= stops.front().at) return stops.front().colour;
  for (std::size_t i = 1; i < stops.size(); ++i) {
    if (at > stops[i].at) continue;
    const GradientStop& a = stops[i - 1];
    const GradientStop& b = stops[i];
    const double t = b.at > a.at ? (at - a.at) / (b.at - a.at) : 1.0;
    auto mix = [t](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x + (y - x) * t + 0.5); };
    return {mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g), mix(a.colour.b, b.colour.b),
            mix(a.colour.a, b.colour.a)};
  }
  return stops.back().colour;
}

// The Windows program's icon and the desktop's icon files are made from
// this picture at build time (make_icon, make_desktop_icons). It is laid
// out on a grid of 64ths of its side: a board with a dark edge, the FPGA
// with three legs a side and gold traces from them to the board's edges,
// and the programmer's blue LED, lit, in the top right corner. Below 32
// pixels the edge and the traces would be thinner than half a pixel, a blur
// rather than a line: the small icons leave them out.
void draw_app_icon(Canvas& c, int side) {
  const double s = side, u = s / 64;
  const bool fine_lines = side >= 32;
  if (fine_lines)
    c.rounded_rect({u / 2, u / 2, s - u, s - u}, s * 0.18, Pen{kBoardEdge, u}, solid(kBoardGreen));
  else
    c.rounded_rect({0.5, 0.5, s - 1, s - 1}, s * 0.18, kNoPen, solid(kBoardGreen));

  constexpr int kPins = 3;
  const Rect chip{s * 0.28, s * 0.28, s * 0.44, s * 0.44};
  const double leg = chip.width * kChipLegShare;
  // The traces leave the legs' tips; the middle ones run on to near the
  // edge, the outer ones end in a pad. The top right is the LED's.
  const Pen trace{kTraceGold, 1.6 * u, true};
  auto draw_trace = [&](Point from, Point to, bool pad) {
    const Point line[] = {from, to};
    c.polyline(line, trace);
    if (pad) c.ellipse({to.x - 1.8 * u, to.y - 1.8 * u, 3.6 * u, 3.6 * u}, kNoPen, solid(kTraceGold));
  };
  for (int k = 1; fine_lines && k <= kPins; ++k) {
    const bool middle = k == 2;
    const double reach = middle ? 8 * u : 5 * u;
    const double across = leg_centre(chip.top(), chip.height, kPins, k);
    const double along = leg_centre(chip.left(), chip.width, kPins, k);
    draw_trace({chip.left() - leg, across}, {chip.left() - leg - reach, across}, !middle);
    draw_trace({along, chip.bottom() + leg}, {along, chip.bottom() + leg + reach}, !middle);
    if (k > 1) draw_trace({chip.right() + leg, across}, {chip.right() + leg + reach, across}, !middle);
  }
  draw_chip(c, chip, kPins, "");

  const Point led{s * 0.81, s * 0.17};
  c.ellipse({led.x - 10 * u, led.y - 10 * u, 20 * u, 20 * u}, kNoPen,
            Brush::radial(led, 10 * u, {{0.0, {120, 180, 255, 219}}, {1.0, {60, 130, 255, 0}}}));
  c.ellipse({led.x - s * 0.09, led.y - s * 0.09, s * 0.18, s * 0.18}, kNoPen, solid(kLedBlue));
}

void draw_glyph(Canvas& c, Glyph glyph) {
  switch (glyph) {
    case Glyph::FpgaUpdate:
      draw_chip(c, {4, 5, 15, 15}, 3, "");
      draw_down_arrow(c, 7);
      return;
    case Glyph::FlashUpdate:
      // An eight-leg package, the usual shape of a serial flash.
      for (int i = 0; i < 4; ++i) {
        c.rect({2, 8.0 + i * 4, 3, 2}, kNoPen, solid(kPinSilver));
        c.rect({17, 8.0 + i * 4, 3, 2}, kNoPen, solid(kPinSilver));
      }
      c.rounded_rect({5, 6, 12, 17}, 1.5, kNoPen, solid(kChipBody));
      draw_down_arrow(c, 6);
      return;
    case Glyph::Stop: {
      // A red octagon with a white bar, the shape of a stop sign.
      const Point octagon[] = {{8, 2}, {16, 2}, {22, 8}, {22, 16}, {16, 22}, {8, 22}, {2, 16}, {2, 8}};
      c.polygon(octagon, Pen{{140, 20, 20}, 1}, solid({210, 40, 40}));
      c.rect({6, 10.5, 12, 3}, kNoPen, solid({255, 255, 255}));
      return;
    }
  }
}

std::optional<Glyph> tool_bar_glyph(std::string_view action) {
  if (action == action_name::kFpgaUpdate) return Glyph::FpgaUpdate;
  if (action == action_name::kSpiUpdate) return Glyph::FlashUpdate;
  if (action == action_name::kStop) return Glyph::Stop;
  return std::nullopt;
}

void draw_backdrop(Canvas& c, Size size, bool led_lit) {
  const double w = size.width, h = size.height;

  // A light sky at the top, where the connection and version labels stand.
  c.rect({0, 0, w, h}, kNoPen,
         Brush::linear({0, 0}, {0, h}, {{0.0, {236, 242, 250}}, {0.22, {214, 226, 242}}, {1.0, {150, 172, 204}}}));

  // The target board, seen at a slant.
  const Rect board{w * 0.08, h * 0.30, w * 0.84, h * 0.56};
  c.rounded_rect(board, 10, Pen{kBoardEdge, 2}, solid(kBoardGreen));
  for (const Point hole : {Point{board.left() + 12, board.top() + 12}, Point{board.right() - 20, board.top() + 12},
                           Point{board.left() + 12, board.bottom() - 20},
                           Point{board.right() - 20, board.bottom() - 20}})
    c.ellipse({hole.x, hole.y, 8, 8}, kNoPen, solid({255, 255, 255, 40}));

  constexpr int kFpgaPins = 7;
  const Rect fpga{w * 0.42, h * 0.43, w * 0.30, w * 0.30};
  const Rect flash{w * 0.17, h * 0.71, w * 0.10, w * 0.13};
  const Rect usb{w * 0.13, h * 0.36, w * 0.16, w * 0.09};

  // Traces: four from the USB plug to the FPGA's left legs, four from the
  // flash to its bottom legs, routed so that none crosses another.
  const Pen trace{kTraceGold, 2.0, true};
  for (int i = 0; i < 4; ++i) {
    const double from_y = usb.centre().y - 9 + i * 6;
    const double turn_x = fpga.left() - 14 - i * 6;
    const double pin_y = leg_centre(fpga.top(), fpga.height, kFpgaPins, i + 1);
    const Point to_fpga[] = {{usb.right(), from_y}, {turn_x, from_y}, {turn_x, pin_y}, {fpga.left(), pin_y}};
    c.polyline(to_fpga, trace);

    const double flash_y = leg_centre(flash.top(), flash.height, 4, i + 1);
    const double pin_x = leg_centre(fpga.left(), fpga.width, kFpgaPins, i + 1);
    const Point to_flash[] = {{flash.right(), flash_y}, {pin_x, flash_y}, {pin_x, fpga.bottom()}};
    c.polyline(to_flash, trace);
  }
  draw_chip(c, fpga, kFpgaPins, "FPGA");
  draw_chip(c, flash, 4, "SPI");
  draw_usb_plug(c, usb);

  // The programmer's blue LED: glowing when lit, a dark lens when not.
  const Point led{board.right() - 30, board.top() + 36};
  if (led_lit) {
    c.ellipse({led.x - 22, led.y - 22, 44, 44}, kNoPen,
              Brush::radial(led, 22, {{0.0, {120, 180, 255, 220}}, {1.0, {60, 130, 255, 0}}}));
  }
  c.ellipse({led.x - 5, led.y - 5, 10, 10}, kNoPen, solid(led_lit ? kLedBlue : kLedDark));

  c.text({0, h * 0.17, w, 30}, "USB JTAG/SPI Updater", text_style(20, true, {30, 50, 90}, TextStyle::Align::Centre));
}

Rect about_chip_body(Size size) {
  const double w = size.width, h = size.height;
  const double side = h * 0.36;
  // The legs stand out by a share of the side (see draw_chip); the chip and
  // its legs keep the text's margin from the right edge.
  const double legs = side * kChipLegShare;
  return {w * (1 - kAboutMargin) - legs - side, (h - side) / 2, side, side};
}

void draw_about(Canvas& c, Size size) {
  const double w = size.width, h = size.height;
  c.rect({0, 0, w, h}, kNoPen, Brush::linear({0, 0}, {w, h}, {{0.0, {18, 40, 74}}, {1.0, {10, 80, 70}}}));

  // A faint circuit pattern behind the text.
  const Pen faint{{206, 170, 84, 70}, 2};
  for (int i = 0; i < 12; ++i) {
    const double y = h * 0.08 + i * h * 0.075;
    const double bend = w * (0.55 + 0.03 * (i % 4));
    const Point trace[] = {{0, y}, {bend, y}, {bend + 40, y + 40}, {w, y + 40}};
    c.polyline(trace, faint);
  }

  draw_chip(c, about_chip_body(size), kAboutChipPins, "FPGA");

  // The text keeps to the left part, clear of the chip.
  const double text_left = w * kAboutMargin, text_width = w * kAboutTextWidth;
  using Align = TextStyle::Align;
  c.text({text_left, h * 0.30, text_width, 54}, "USB JTAG/SPI Updater",
         text_style(36, true, {255, 255, 255}, Align::Left));
  const Colour body{210, 224, 240};
  c.text({text_left, h * 0.42, text_width, 34}, "Version 1.4", text_style(22, false, body, Align::Left));
  c.text({text_left, h * 0.49, text_width, 68}, "Updates FPGA code, SPI flash and programmer firmware",
         text_style(22, false, body, Align::Left, true));
  c.text({0, h - 40, w, 30}, "Click to close", text_style(16, false, {160, 180, 200}, Align::Centre));
}

}  // namespace updater::window
