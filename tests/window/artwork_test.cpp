// The pictures keep every part inside them, whatever renders them.

#include "app/window/artwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/action_names.h"
#include "app/mainform.h"
#include "app/window/window_layout.h"

namespace updater::window {
namespace {

// Records what is drawn: each part's box, a shape's outline around it by
// half its width, and the texts.
class RecordingCanvas final : public Canvas {
 public:
  struct Part {
    std::string what;
    Rect box;
    Brush brush;
  };
  std::vector<Part> parts;
  std::vector<std::string> texts;

  void rect(const Rect& r, const Pen& pen, const Brush& brush) override { add("rect", r, pen, brush); }
  void rounded_rect(const Rect& r, double, const Pen& pen, const Brush& brush) override {
    add("rounded rect", r, pen, brush);
  }
  void ellipse(const Rect& r, const Pen& pen, const Brush& brush) override { add("ellipse", r, pen, brush); }
  void polygon(std::span<const Point> points, const Pen& pen, const Brush& brush) override {
    add("polygon", bounds(points), pen, brush);
  }
  // A line may run to the picture's edge and on, as a pattern does: its
  // points are what must be inside.
  void polyline(std::span<const Point> points, const Pen&) override {
    add("polyline", bounds(points), Pen{}, Brush::none());
  }
  void text(const Rect& box, std::string_view text, const TextStyle&) override {
    texts.emplace_back(text);
    parts.push_back({"text " + std::string(text), box, Brush::none()});
  }

 private:
  static Rect bounds(std::span<const Point> points) {
    double left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const Point& p : points) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
    return {left, top, right - left, bottom - top};
  }
  void add(const std::string& what, Rect r, const Pen& pen, const Brush& brush) {
    const double half = pen.width / 2;
    parts.push_back({what, {r.x - half, r.y - half, r.width + 2 * half, r.height + 2 * half}, brush});
  }
};

void expect_inside(const RecordingCanvas& canvas, Size size, const std::string& picture) {
  ASSERT_FALSE(canvas.parts.empty()) << picture;
  for (const RecordingCanvas::Part& part : canvas.parts) {
    // A trace may end on the picture's edge: half a pixel of slack.
    EXPECT_GE(part.box.left(), -0.5) << picture << ": " << part.what;
    EXPECT_GE(part.box.top(), -0.5) << picture << ": " << part.what;
    EXPECT_LE(part.box.right(), size.width + 0.5) << picture << ": " << part.what;
    EXPECT_LE(part.box.bottom(), size.height + 0.5) << picture << ": " << part.what;
  }
}

TEST(Pictures, EveryPartOfEveryPictureLiesInsideIt) {
  for (const int side : kIconSides) {
    RecordingCanvas icon;
    draw_app_icon(icon, side);
    expect_inside(icon, {side, side}, "icon " + std::to_string(side));
  }
  for (const Glyph glyph : {Glyph::FpgaUpdate, Glyph::FlashUpdate, Glyph::Stop}) {
    RecordingCanvas canvas;
    draw_glyph(canvas, glyph);
    expect_inside(canvas, {kGlyphSide, kGlyphSide}, "glyph " + std::to_string(static_cast<int>(glyph)));
  }
  const Size backdrop{MainFormLayout::kPictureWidth, MainFormLayout::kPictureHeight};
  for (const bool lit : {false, true}) {
    RecordingCanvas canvas;
    draw_backdrop(canvas, backdrop, lit);
    expect_inside(canvas, backdrop, lit ? "backdrop, LED lit" : "backdrop");
  }
  const Size about{TAboutForm::kClientWidth, TAboutForm::kClientHeight};
  RecordingCanvas canvas;
  draw_about(canvas, about);
  expect_inside(canvas, about, "about");
  EXPECT_NE(std::find(canvas.texts.begin(), canvas.texts.end(), "Click to close"), canvas.texts.end());
}

// The LED's glow is what tells lit from dark.
TEST(Pictures, TheBackdropGlowsOnlyWithTheLedLit) {
  auto radial_parts = [](bool lit) {
    RecordingCanvas canvas;
    draw_backdrop(canvas, {MainFormLayout::kPictureWidth, MainFormLayout::kPictureHeight}, lit);
    return std::count_if(canvas.parts.begin(), canvas.parts.end(),
                         [](const RecordingCanvas::Part& p) { return p.brush.kind == Brush::Kind::Radial; });
  };
  EXPECT_EQ(radial_parts(false), 0);
  EXPECT_EQ(radial_parts(true), 1);
}

// The labels stand on the backdrop's top part: no picture text runs into them.
TEST(Pictures, TheBackdropKeepsItsTextBelowTheLabels) {
  RecordingCanvas canvas;
  draw_backdrop(canvas, {MainFormLayout::kPictureWidth, MainFormLayout::kPictureHeight}, false);
  // The bottom of the last label (the chosen file's), in the picture's
  // coordinates: the picture starts below the tool bar.
  const double labels_end = FaceLayout::kFileLabelY - FaceLayout::kToolBarHeight + MainFormLayout::kFontPx + 4;
  for (const RecordingCanvas::Part& part : canvas.parts) {
    if (part.what.starts_with("text ")) {
      EXPECT_GT(part.box.top(), labels_end) << part.what;
    }
  }
}

TEST(Pictures, EveryToolBarActionHasAGlyphAndNoOtherDoes) {
  EXPECT_EQ(tool_bar_glyph(action_name::kFpgaUpdate), Glyph::FpgaUpdate);
  EXPECT_EQ(tool_bar_glyph(action_name::kSpiUpdate), Glyph::FlashUpdate);
  EXPECT_EQ(tool_bar_glyph(action_name::kStop), Glyph::Stop);
  EXPECT_FALSE(tool_bar_glyph(action_name::kOpen).has_value());
}

// The chip of the About picture, legs and all, stands inside the picture
// with room to spare at every edge: none of it is cut off.
TEST(AboutPicture, TheChipWithItsLegsStandsClearOfEveryEdge) {
  const Size size{TAboutForm::kClientWidth, TAboutForm::kClientHeight};
  const Rect body = about_chip_body(size);
  const double legs = body.width / 8;  // at most, as the header says
  const Rect whole{body.x - legs, body.y - legs, body.width + 2 * legs, body.height + 2 * legs};
  const double margin = size.width * 0.05;
  EXPECT_GE(whole.left(), margin);
  EXPECT_GE(whole.top(), margin);
  EXPECT_LE(whole.right(), size.width - margin);
  EXPECT_LE(whole.bottom(), size.height - margin);
  // ... and to the right of the picture's middle, where the text is not.
  EXPECT_GT(whole.left(), size.width / 2.0);
}

TEST(Gradient, MixesBetweenItsStopsAndKeepsTheEndColoursBeyond) {
  const std::vector<GradientStop> stops{{0.2, {0, 0, 0, 0}}, {0.6, {200, 100, 40, 255}}};
  EXPECT_EQ(gradient_colour(stops, -1), (Colour{0, 0, 0, 0}));
  EXPECT_EQ(gradient_colour(stops, 0.1), (Colour{0, 0, 0, 0}));
  EXPECT_EQ(gradient_colour(stops, 0.4), (Colour{100, 50, 20, 128}));
  EXPECT_EQ(gradient_colour(stops, 0.9), (Colour{200, 100, 40, 255}));
}

}  // namespace
}  // namespace updater::window
