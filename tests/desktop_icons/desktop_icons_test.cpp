// The desktop's icon files against the window's drawing: the SVG canvas and
// the pixel canvas must draw the same picture from the same calls, so the
// scalable icon and the fixed sizes cannot drift apart. The SVG is
// rendered with rsvg-convert, as a desktop renders it, and compared pixel
// for pixel.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/window/artwork.h"
#include "app/window/desktop_icons/desktop_icons.h"
#include "app/window/svg_canvas.h"
#include "support/files.h"
#include "support/run_program.h"

namespace updater::window {
namespace {

using testing::TempFolder;

// A picture read from a PNG file, straight RGBA rows from the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Colour at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
  }
};

// The picture in the PNG file at `path`; an empty one (with the reason
// added to the test's failures) when it cannot be read.
Picture read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture picture;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return picture;
  }
  image.format = PNG_FORMAT_RGBA;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return {};
  }
  return picture;
}

// How far two pictures of one size are apart, over their colours weighted
// by their alpha (a transparent pixel's colour does not show).
struct Difference {
  double mean = 0;   // per pixel and channel, 0..255
  double worst = 0;  // the largest of a channel
};

Difference difference(const Picture& svg, const PixelCanvas& pixels) {
  Difference d;
  double sum = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) {
      const Colour a = svg.at(x, y), b = pixels.pixel(x, y);
      auto premultiplied = [](uint8_t channel, uint8_t alpha) { return channel * alpha / 255.0; };
      const double channels[] = {premultiplied(a.r, a.a) - premultiplied(b.r, b.a),
                                 premultiplied(a.g, a.a) - premultiplied(b.g, b.a),
                                 premultiplied(a.b, a.a) - premultiplied(b.b, b.a), double(a.a) - double(b.a)};
      double largest = 0;
      for (const double c : channels) {
        sum += std::abs(c);
        largest = std::max(largest, std::abs(c));
      }
      d.worst = std::max(d.worst, largest);
    }
  d.mean = sum / (4.0 * pixels.width() * pixels.height());
  return d;
}

// Close enough: the two renderers smooth the edges each their own way (the
// pixel canvas counts 16 samples a pixel and flattens curves), so edge
// pixels differ a little, by up to 32 of 255 in the pictures drawn here; a
// shape that moved, changed colour or went missing differs by more, in
// some pixels or all over.
constexpr double kMostMean = 2.0;
constexpr double kMostWorst = 48;

bool alike(const Difference& d) { return d.mean <= kMostMean && d.worst <= kMostWorst; }

std::string rsvg_convert() { return UPDATER_RSVG_CONVERT; }

// `svg` rendered by rsvg-convert at `width` x `height`.
Picture rendered(const TempFolder& folder, const std::string& svg_path, int width, int height) {
  const std::string png = folder.file("rendered.png");
  const testing::ProgramRun run =
      testing::run_program({rsvg_convert(), "--width=" + std::to_string(width), "--height=" + std::to_string(height),
                            "--output=" + png, svg_path},
                           testing::current_environment());
  if (run.exit_status != 0) {
    ADD_FAILURE() << "rsvg-convert failed on " << svg_path << ": " << run.err;
    return {};
  }
  return read_png(png);
}

// Leaves out the text: the pixel canvas draws none, and fonts differ from
// machine to machine anyway.
class TextlessCanvas final : public Canvas {
 public:
  explicit TextlessCanvas(Canvas& to) : to_(to) {}
  void rect(const Rect& r, const Pen& p, const Brush& b) override { to_.rect(r, p, b); }
  void rounded_rect(const Rect& r, double radius, const Pen& p, const Brush& b) override {
    to_.rounded_rect(r, radius, p, b);
  }
  void ellipse(const Rect& r, const Pen& p, const Brush& b) override { to_.ellipse(r, p, b); }
  void polygon(std::span<const Point> points, const Pen& p, const Brush& b) override { to_.polygon(points, p, b); }
  void polyline(std::span<const Point> points, const Pen& p) override { to_.polyline(points, p); }
  void text(const Rect&, std::string_view, const TextStyle&) override {}

 private:
  Canvas& to_;
};

// Strokes of every kind the canvas has: open and closed, flat and round
// ends, translucent.
void draw_strokes(Canvas& c) {
  const Point zigzag[] = {{6, 50}, {20, 14}, {34, 50}, {48, 14}};
  c.polyline(zigzag, Pen{{200, 40, 40}, 5, false});
  const Point hook[] = {{10, 58}, {56, 58}, {56, 30}};
  c.polyline(hook, Pen{{40, 40, 200, 160}, 4, true});
  c.rect({36, 4, 22, 16}, Pen{{0, 120, 0}, 3}, Brush::solid({250, 220, 60, 200}));
  c.ellipse({4, 4, 20, 12}, Pen{{20, 20, 20}, 1.5}, Brush::none());
}

void draw_gradients(Canvas& c) {
  c.rect({0, 0, 64, 32}, Pen{},
         Brush::linear({8, 0}, {56, 32}, {{0.0, {255, 255, 255}}, {0.3, {40, 120, 220}}, {1.0, {10, 20, 60}}}));
  c.rounded_rect({4, 34, 56, 28}, 40, Pen{},
                 Brush::radial({32, 48}, 24, {{0.0, {250, 200, 40}}, {1.0, {120, 20, 10}}}));
}

struct Case {
  const char* name;
  int width, height;
  std::function<void(Canvas&)> draw;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const Case kCases[] = {
    {"AppIcon16", 16, 16, [](Canvas& c) { draw_app_icon(c, 16); }},
    {"AppIcon48", 48, 48, [](Canvas& c) { draw_app_icon(c, 48); }},
    {"AppIcon256", 256, 256, [](Canvas& c) { draw_app_icon(c, 256); }},
    {"FpgaUpdateGlyph", kGlyphSide, kGlyphSide, [](Canvas& c) { draw_glyph(c, Glyph::FpgaUpdate); }},
    {"FlashUpdateGlyph", kGlyphSide, kGlyphSide, [](Canvas& c) { draw_glyph(c, Glyph::FlashUpdate); }},
    {"StopGlyph", kGlyphSide, kGlyphSide, [](Canvas& c) { draw_glyph(c, Glyph::Stop); }},
    {"BackdropLit", 360, 300,
     [](Canvas& c) {
       TextlessCanvas textless(c);
       draw_backdrop(textless, {360, 300}, true);
     }},
    {"Strokes", 64, 64, draw_strokes},
    {"Gradients", 64, 64, draw_gradients},
};

class DrawnAlike : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (rsvg_convert().empty()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  }
  TempFolder folder_;
};

TEST_P(DrawnAlike, TheSvgCanvasRendersAsThePixelCanvasDraws) {
  const Case& c = GetParam();
  SvgCanvas svg(c.width, c.height);
  c.draw(svg);
  PixelCanvas pixels(c.width, c.height);
  c.draw(pixels);
  const Picture picture = rendered(folder_, folder_.write_text("picture.svg", svg.document()), c.width, c.height);
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  const Difference d = difference(picture, pixels);
  EXPECT_TRUE(alike(d)) << "mean " << d.mean << ", worst " << d.worst;
}

INSTANTIATE_TEST_SUITE_P(Pictures, DrawnAlike, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// The comparison is close enough to catch a drawing that changed in one
// canvas only: a shape moved by a pixel or two, a colour a little off, a
// small part left out.
TEST_F(DrawnAlike, APictureChangedInOneCanvasOnlyIsCaught) {
  constexpr int kSide = 48;
  SvgCanvas svg(kSide, kSide);
  draw_app_icon(svg, kSide);
  const Picture picture = rendered(folder_, folder_.write_text("icon.svg", svg.document()), kSide, kSide);
  ASSERT_EQ(picture.width, kSide);

  const std::function<void(Canvas&)> changes[] = {
      [](Canvas& c) {  // the LED a pixel and a half further left
        c.ellipse({kSide * 0.72, kSide * 0.08, kSide * 0.18, kSide * 0.18}, Pen{}, Brush::solid({22, 92, 62}));
        c.ellipse({kSide * 0.72 - 1.5, kSide * 0.08, kSide * 0.18, kSide * 0.18}, Pen{}, Brush::solid({60, 130, 255}));
      },
      [](Canvas& c) {  // the board a shade bluer
        c.rounded_rect({0.5, 0.5, kSide - 1.0, kSide - 1.0}, kSide * 0.18, Pen{}, Brush::solid({22, 92, 90, 60}));
      },
      [](Canvas& c) {  // the chip's dot left out
        c.ellipse({kSide * 0.28 + kSide * 0.044, kSide * 0.28 + kSide * 0.044, kSide * 0.044, kSide * 0.044}, Pen{},
                  Brush::solid({38, 40, 46}));
      },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    PixelCanvas pixels(kSide, kSide);
    draw_app_icon(pixels, kSide);
    changes[i](pixels);
    const Difference d = difference(picture, pixels);
    EXPECT_FALSE(alike(d)) << "change " << i << ": mean " << d.mean << ", worst " << d.worst;
  }
}

// Text goes into the file as character data: markup in it would make the
// file no SVG at all, which rsvg-convert refuses.
TEST_F(DrawnAlike, TextWithMarkupCharactersLeavesTheFileWellFormed) {
  SvgCanvas svg(120, 40);
  TextStyle style;
  style.align = TextStyle::Align::Centre;
  svg.text({0, 0, 120, 40}, "a < b & \"c\" > d", style);
  const std::string path = folder_.write_text("text.svg", svg.document("a note -- with dashes"));
  EXPECT_EQ(rendered(folder_, path, 120, 40).width, 120);
}

// What the build installs: make_desktop_icons writes the icon theme's
// layout, the PNGs hold the pixel canvas's pictures exactly, and the SVG
// at the largest side renders as the largest PNG shows.
TEST(MakeDesktopIcons, WritesTheScalableIconAndEachSizeFromTheOneDrawing) {
  TempFolder folder;
  const testing::ProgramRun run = testing::run_program(
      {UPDATER_DESKTOP_ICONS_PROGRAM, folder.path().string(), "usb-updater", "16", "48", "256"},
      testing::current_environment());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(testing::file_names(folder.path()), (std::vector<std::string>{"16x16", "256x256", "48x48", "scalable"}));
  for (const int side : {16, 48, 256}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const Picture png = read_png(folder.file(size + "/apps/usb-updater.png"));
    ASSERT_EQ(png.width, side);
    ASSERT_EQ(png.height, side);
    const PixelCanvas drawn = icon_picture(side);
    int differing = 0;
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) differing += !(png.at(x, y) == drawn.pixel(x, y));
    EXPECT_EQ(differing, 0) << size;
  }
  const std::string svg_path = folder.file("scalable/apps/usb-updater.svg");
  EXPECT_EQ(testing::read_bytes(svg_path).size(), scalable_icon_svg().size());
  if (rsvg_convert().empty()) GTEST_SKIP() << "rsvg-convert is not installed (librsvg2-bin)";
  const Picture svg = rendered(folder, svg_path, kScalableIconSide, kScalableIconSide);
  ASSERT_EQ(svg.width, kScalableIconSide);
  const Difference d = difference(svg, icon_picture(kScalableIconSide));
  EXPECT_TRUE(alike(d))
      << "mean " << d.mean << ", worst " << d.worst;
}

TEST(MakeDesktopIcons, RefusesASideThatIsNoNumberOfPixels) {
  for (const char* side : {"0", "48px", "-16", "2048", ""}) {
    TempFolder folder;
    const testing::ProgramRun run = testing::run_program(
        {UPDATER_DESKTOP_ICONS_PROGRAM, folder.path().string(), "usb-updater", "48", side},
        testing::current_environment());
    EXPECT_EQ(run.exit_status, 2) << side;
    EXPECT_NE(run.err.find("is no side from 1 to 1024 pixels"), std::string::npos) << run.err;
    EXPECT_TRUE(testing::file_names(folder.path()).empty()) << side << ": nothing is written";
  }
}

}  // namespace
}  // namespace updater::window
