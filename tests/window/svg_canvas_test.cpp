// The canvas that writes SVG: what it writes for the calls whose SVG form
// differs from the plain one. That it draws what the pixel canvas draws is
// checked by rendering it (tests/desktop_icons).

#include "app/window/svg_canvas.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace updater::window {
namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each gradient is defined under a name of its own: a second shape that
// took the first one's name would be painted with the first gradient.
TEST(SvgCanvas, EachGradientIsDefinedOnceUnderANameOfItsOwn) {
  SvgCanvas c(10, 10);
  const Brush blue = Brush::linear({0, 0}, {10, 0}, {{0, {0, 0, 255}}, {1, {0, 0, 0}}});
  c.rect({0, 0, 10, 5}, Pen{}, blue);
  c.ellipse({0, 5, 10, 5}, Pen{}, Brush::radial({5, 7.5}, 5, {{0, {255, 0, 0, 128}}, {1, {0, 0, 0, 0}}}));
  const std::string svg = c.document();
  EXPECT_EQ(count(svg, "<linearGradient id=\"gradient1\""), 1) << svg;
  EXPECT_EQ(count(svg, "<radialGradient id=\"gradient2\""), 1) << svg;
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"10\" height=\"5\" fill=\"url(#gradient1)\"/>"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("fill=\"url(#gradient2)\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<stop offset=\"0\" stop-color=\"#ff0000\" stop-opacity=\"0.502\"/>"), std::string::npos) << svg;
}

// SVG would shorten a corner's radius in each direction by itself and make
// it oval on a narrow rectangle; the pixel canvas keeps it round.
TEST(SvgCanvas, CornersStayRoundAndAtMostHalfTheShorterSide) {
  SvgCanvas c(40, 10);
  c.rounded_rect({0, 0, 40, 10}, 8, Pen{}, Brush::solid({1, 2, 3}));
  EXPECT_NE(c.document().find("rx=\"5\" ry=\"5\" fill=\"#010203\""), std::string::npos) << c.document();
}

TEST(SvgCanvas, TranslucentColoursAndPensCarryTheirOpacity) {
  SvgCanvas c(10, 10);
  c.rect({1, 1, 8, 8}, Pen{{255, 0, 0, 51}, 1.5, true}, Brush::solid({0, 255, 0, 255}));
  EXPECT_NE(c.document().find("fill=\"#00ff00\" stroke=\"#ff0000\" stroke-opacity=\"0.2\" stroke-width=\"1.5\" "
                              "stroke-linejoin=\"round\" stroke-linecap=\"round\""),
            std::string::npos)
      << c.document();
}

TEST(SvgCanvas, RefusesTextToWrapAndLeavesOutALineWithNoPen) {
  SvgCanvas c(100, 40);
  TextStyle wrapped;
  wrapped.wrap = true;
  EXPECT_THROW(c.text({0, 0, 100, 40}, "words to wrap", wrapped), std::logic_error);
  const Point line[] = {{0, 0}, {10, 10}};
  c.polyline(line, Pen{});
  EXPECT_EQ(c.document().find("<polyline"), std::string::npos);
}

}  // namespace
}  // namespace updater::window
