#pragma once
// Renders the window's pictures (app/window/artwork.h) with GDI+, which
// comes with Windows: antialiased shapes, gradients and text. A picture is
// drawn once into a bitmap of its size at the window's DPI and shown from
// there.

#include <windows.h>

#include <functional>
#include <memory>

#include "app/window/canvas.h"

namespace Gdiplus {
class Graphics;
}

namespace updater::win32 {

// GDI+ is started for as long as this lives; one for the program.
class GdiplusSession {
 public:
  GdiplusSession();
  ~GdiplusSession();
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;

 private:
  ULONG_PTR token_ = 0;
};

class GdiplusCanvas final : public window::Canvas {
 public:
  // Draws with `graphics`, antialiased.
  explicit GdiplusCanvas(Gdiplus::Graphics& graphics);

  void rect(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) override;
  void rounded_rect(const window::Rect& r, double radius, const window::Pen& pen,
                    const window::Brush& brush) override;
  void ellipse(const window::Rect& r, const window::Pen& pen, const window::Brush& brush) override;
  void polygon(std::span<const window::Point> points, const window::Pen& pen, const window::Brush& brush) override;
  void polyline(std::span<const window::Point> points, const window::Pen& pen) override;
  void text(const window::Rect& box, std::string_view text, const window::TextStyle& style) override;

 private:
  Gdiplus::Graphics& g_;
};

// A picture rendered into a 32-bit bitmap with premultiplied alpha (what
// AlphaBlend and an image list take). Owns its bitmap.
class Picture {
 public:
  // Draws `draw` at `scale` (the window's DPI over 96) into a bitmap of
  // `size` pixels of the picture times `scale`, on a transparent ground.
  static Picture render(window::Size size, double scale, const std::function<void(window::Canvas&)>& draw);
  Picture() = default;
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  HBITMAP bitmap() const { return bitmap_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The pixel at x, y as 0xAARRGGBB, premultiplied.
  uint32_t pixel(int x, int y) const;
  // Draws the picture at x, y of `dc`, blended over what is there.
  void draw(HDC dc, int x, int y) const;
  // An icon of the picture (the caller destroys it); null on failure.
  HICON icon() const;

 private:
  HBITMAP bitmap_ = nullptr;
  const uint32_t* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace updater::win32
