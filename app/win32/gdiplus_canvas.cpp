#include "app/win32/gdiplus_canvas.h"

#include <objidl.h>
// GDI+'s headers use min and max, which windows.h leaves out here.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "app/win32/win32_text.h"

namespace updater::win32 {

namespace {

namespace gp = Gdiplus;

gp::Color colour(const window::Colour& c) { return gp::Color(c.a, c.r, c.g, c.b); }
gp::RectF rect_f(const window::Rect& r) {
  return gp::RectF(static_cast<gp::REAL>(r.x), static_cast<gp::REAL>(r.y), static_cast<gp::REAL>(r.width),
                   static_cast<gp::REAL>(r.height));
}
gp::PointF point_f(const window::Point& p) {
  return gp::PointF(static_cast<gp::REAL>(p.x), static_cast<gp::REAL>(p.y));
}

std::vector<gp::PointF> points_f(std::span<const window::Point> points) {
  std::vector<gp::PointF> out;
  for (const window::Point& p : points) out.push_back(point_f(p));
  return out;
}

// A gradient's stops as GDI+ takes them: colours and their places, from 0
// to 1, both ends present.
void gradient_stops(const window::Brush& brush, bool reversed, std::vector<gp::Color>& colours,
                    std::vector<gp::REAL>& places) {
  std::vector<window::GradientStop> stops = brush.stops;
  if (stops.empty()) stops = {{0, {}}, {1, {}}};
  if (stops.front().at > 0) stops.insert(stops.begin(), {0, stops.front().colour});
  if (stops.back().at < 1) stops.push_back({1, stops.back().colour});
  if (reversed) {
    std::reverse(stops.begin(), stops.end());
    for (window::GradientStop& s : stops) s.at = 1 - s.at;
  }
  for (const window::GradientStop& s : stops) {
    colours.push_back(colour(s.colour));
    places.push_back(static_cast<gp::REAL>(s.at));
  }
}

// Fills `path` with `brush`.
void fill(gp::Graphics& g, gp::GraphicsPath& path, const window::Brush& brush) {
  using Kind = window::Brush::Kind;
  std::vector<gp::Color> colours;
  std::vector<gp::REAL> places;
  switch (brush.kind) {
    case Kind::None:
      return;
    case Kind::Solid: {
      gp::SolidBrush solid(colour(brush.colour));
      g.FillPath(&solid, &path);
      return;
    }
    case Kind::Linear: {
      gradient_stops(brush, false, colours, places);
      gp::LinearGradientBrush linear(point_f(brush.from), point_f(brush.to), colours.front(), colours.back());
      linear.SetInterpolationColors(colours.data(), places.data(), static_cast<INT>(colours.size()));
      // Past its ends the gradient is mirrored, not started over, so a
      // pixel at the shape's edge does not take the other end's colour.
      linear.SetWrapMode(gp::WrapModeTileFlipXY);
      g.FillPath(&linear, &path);
      return;
    }
    case Kind::Radial: {
      gp::GraphicsPath circle;
      const auto r = static_cast<gp::REAL>(brush.radius);
      circle.AddEllipse(static_cast<gp::REAL>(brush.from.x) - r, static_cast<gp::REAL>(brush.from.y) - r, 2 * r, 2 * r);
      gp::PathGradientBrush radial(&circle);
      // A path gradient counts from its edge (0) to its centre (1).
      gradient_stops(brush, true, colours, places);
      radial.SetCenterPoint(point_f(brush.from));
      radial.SetInterpolationColors(colours.data(), places.data(), static_cast<INT>(colours.size()));
      g.FillPath(&radial, &path);
      return;
    }
  }
}

void outline(gp::Graphics& g, gp::GraphicsPath& path, const window::Pen& pen) {
  if (pen.width <= 0) return;
  gp::Pen p(colour(pen.colour), static_cast<gp::REAL>(pen.width));
  if (pen.round) {
    p.SetLineCap(gp::LineCapRound, gp::LineCapRound, gp::DashCapRound);
    p.SetLineJoin(gp::LineJoinRound);
  }
  g.DrawPath(&p, &path);
}

void shape(gp::Graphics& g, gp::GraphicsPath& path, const window::Pen& pen, const window::Brush& brush) {
  fill(g, path, brush);
  outline(g, path, pen);
}

// The pictures' font at `pixels`: a sans-serif family there is, Windows'
// own or one a system running wine has; failing all, what GDI's font mapper
// gives for it.
std::unique_ptr<gp::Font> sans_serif(double pixels, bool bold) {
  const INT style = bold ? gp::FontStyleBold : gp::FontStyleRegular;
  for (const wchar_t* name : {L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans", L"Liberation Sans"}) {
    const gp::FontFamily family(name);
    if (family.GetLastStatus() != gp::Ok || !family.IsAvailable()) continue;
    auto font = std::make_unique<gp::Font>(&family, static_cast<gp::REAL>(pixels), style, gp::UnitPixel);
    if (font->GetLastStatus() == gp::Ok) return font;
  }
  HDC dc = GetDC(nullptr);
  HFONT mapped = CreateFontW(-static_cast<int>(pixels + 0.5), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY,
                             VARIABLE_PITCH | FF_SWISS, nullptr);
  auto font = std::make_unique<gp::Font>(dc, mapped);
  DeleteObject(mapped);
  ReleaseDC(nullptr, dc);
  return font;
}

// A top-down 32-bit bitmap of `width` x `height` and its pixels.
HBITMAP make_dib(int width, int height, void*& bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

}  // namespace

GdiplusSession::GdiplusSession() {
  gp::GdiplusStartupInput input;
  if (gp::GdiplusStartup(&token_, &input, nullptr) != gp::Ok) throw std::runtime_error("GDI+ could not be started");
}

GdiplusSession::~GdiplusSession() { gp::GdiplusShutdown(token_); }

GdiplusCanvas::GdiplusCanvas(gp::Graphics& graphics) : g_(graphics) {
  g_.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  g_.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
  g_.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);
}

void GdiplusCanvas::rect(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) {
  gp::GraphicsPath path;
  path.AddRectangle(rect_f(r));
  shape(g_, path, pen, brush);
}

void GdiplusCanvas::rounded_rect(const window::Rect& r, double radius, const window::Pen& pen,
                                 const window::Brush& brush) {
  const auto d = static_cast<gp::REAL>(2 * std::clamp(radius, 0.0, std::min(r.width, r.height) / 2));
  if (d <= 0) return rect(r, pen, brush);
  const gp::RectF f = rect_f(r);
  gp::GraphicsPath path;
  path.AddArc(f.X, f.Y, d, d, 180, 90);
  path.AddArc(f.X + f.Width - d, f.Y, d, d, 270, 90);
  path.AddArc(f.X + f.Width - d, f.Y + f.Height - d, d, d, 0, 90);
  path.AddArc(f.X, f.Y + f.Height - d, d, d, 90, 90);
  path.CloseFigure();
  shape(g_, path, pen, brush);
}

void GdiplusCanvas::ellipse(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) {
  gp::GraphicsPath path;
  path.AddEllipse(rect_f(r));
  shape(g_, path, pen, brush);
}

void GdiplusCanvas::polygon(std::span<const window::Point> points, const window::Pen& pen,
                            const window::Brush& brush) {
  const std::vector<gp::PointF> p = points_f(points);
  gp::GraphicsPath path;
  path.AddPolygon(p.data(), static_cast<INT>(p.size()));
  shape(g_, path, pen, brush);
}

void GdiplusCanvas::polyline(std::span<const window::Point> points, const window::Pen& pen) {
  const std::vector<gp::PointF> p = points_f(points);
  gp::GraphicsPath path;
  path.AddLines(p.data(), static_cast<INT>(p.size()));
  outline(g_, path, pen);
}

void GdiplusCanvas::text(const window::Rect& box, std::string_view text, const window::TextStyle& style) {
  const std::unique_ptr<gp::Font> font = sans_serif(style.pixels, style.bold);
  if (font->GetLastStatus() != gp::Ok) return;  // no font at all: the picture goes without its words
  gp::StringFormat format;
  const bool centred = style.align == window::TextStyle::Align::Centre;
  format.SetAlignment(centred ? gp::StringAlignmentCenter : gp::StringAlignmentNear);
  format.SetLineAlignment(centred || !style.wrap ? gp::StringAlignmentCenter : gp::StringAlignmentNear);
  if (!style.wrap) format.SetFormatFlags(gp::StringFormatFlagsNoWrap);
  gp::SolidBrush brush(colour(style.colour));
  const std::wstring shown = wide(text);
  g_.DrawString(shown.c_str(), static_cast<INT>(shown.size()), font.get(), rect_f(box), &format, &brush);
}

Picture Picture::render(window::Size size, double scale, const std::function<void(window::Canvas&)>& draw) {
  Picture picture;
  picture.width_ = std::max(1, static_cast<int>(size.width * scale + 0.5));
  picture.height_ = std::max(1, static_cast<int>(size.height * scale + 0.5));
  void* bits = nullptr;
  picture.bitmap_ = make_dib(picture.width_, picture.height_, bits);
  if (!picture.bitmap_) throw std::runtime_error("no bitmap for a picture");
  picture.bits_ = static_cast<const uint32_t*>(bits);
  // GDI+ draws on a bitmap over the DIB's own pixels, in premultiplied
  // 32-bit form.
  gp::Bitmap target(picture.width_, picture.height_, picture.width_ * 4, PixelFormat32bppPARGB,
                    static_cast<BYTE*>(bits));
  {
    gp::Graphics graphics(&target);
    graphics.Clear(gp::Color(0, 0, 0, 0));
    graphics.ScaleTransform(static_cast<gp::REAL>(scale), static_cast<gp::REAL>(scale));
    GdiplusCanvas canvas(graphics);
    draw(canvas);
    graphics.Flush(gp::FlushIntentionSync);
  }
  return picture;
}

Picture::~Picture() {
  if (bitmap_) DeleteObject(bitmap_);
}

Picture::Picture(Picture&& other) noexcept { *this = std::move(other); }

Picture& Picture::operator=(Picture&& other) noexcept {
  if (this != &other) {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = std::exchange(other.bitmap_, nullptr);
    bits_ = std::exchange(other.bits_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

uint32_t Picture::pixel(int x, int y) const {
  return bits_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
}

void Picture::draw(HDC dc, int x, int y) const {
  HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, bitmap_);
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, width_, height_, memory, 0, 0, width_, height_, blend);
  SelectObject(memory, old);
  DeleteDC(memory);
}

HICON Picture::icon() const {
  // An icon's colours carry straight alpha: the premultiplied pixels are
  // divided out into a bitmap of its own.
  void* bits = nullptr;
  HBITMAP colours = make_dib(width_, height_, bits);
  if (!colours) return nullptr;
  auto* out = static_cast<uint32_t*>(bits);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); ++i) {
    const uint32_t p = bits_[i];
    const uint32_t a = p >> 24;
    auto channel = [&](int shift) { return a ? std::min<uint32_t>(255, ((p >> shift) & 0xFF) * 255 / a) : 0; };
    out[i] = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
  }
  // The mask is unused where the colours have alpha, but must exist.
  HBITMAP mask = CreateBitmap(width_, height_, 1, 1, nullptr);
  ICONINFO icon_info{TRUE, 0, 0, mask, colours};
  HICON icon = CreateIconIndirect(&icon_info);
  DeleteObject(mask);
  DeleteObject(colours);
  return icon;
}

}  // namespace updater::win32
