// The canvas that draws into memory, and the icon file made with it.

#include "app/window/pixel_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/window/artwork.h"
#include "app/window/icon_file.h"

namespace updater::window {
namespace {

constexpr Colour kRed{255, 0, 0, 255};
constexpr Colour kClear{0, 0, 0, 0};
const Pen kNoPen{};

// The covered area in pixels, for shapes drawn in an opaque colour: a whole pixel adds 1, a half
// covered one about 0.5.
double total_alpha(const PixelCanvas& c) {
  double sum = 0;
  for (int y = 0; y < c.height(); ++y)
    for (int x = 0; x < c.width(); ++x) sum += c.pixel(x, y).a / 255.0;
  return sum;
}

TEST(PixelCanvas, ARectangleCoversItsPixelsWholeAndHalfCoveredOnesByHalf) {
  PixelCanvas c(8, 8);
  // Spans x 2 to 5 and y 2 to 4.5: columns 2 to 4, rows 2 and 3 whole and row 4 by half. Half of
  // 255 is 127.5, rounded to 128, which is why the total is only near 7.5.
  c.rect({2, 2, 3, 2.5}, kNoPen, Brush::solid(kRed));
  EXPECT_EQ(c.pixel(2, 2), kRed);
  EXPECT_EQ(c.pixel(4, 3), kRed);
  EXPECT_EQ(c.pixel(1, 2), kClear);
  EXPECT_EQ(c.pixel(5, 2), kClear);
  EXPECT_EQ(c.pixel(3, 4).a, 128) << "the row the rectangle covers by half";
  EXPECT_EQ(c.pixel(3, 5), kClear);
  EXPECT_NEAR(total_alpha(c), 3 * 2.5, 0.01);
}

TEST(PixelCanvas, AnEllipseCoversItsArea) {
  PixelCanvas c(40, 40);
  c.ellipse({5, 5, 30, 20}, kNoPen, Brush::solid(kRed));
  // The half axes are 15 and 10, an area of about 471; the tolerance leaves room for the partly
  // covered pixels along the edge.
  EXPECT_NEAR(total_alpha(c), std::numbers::pi * 15 * 10, 6.0);
  EXPECT_EQ(c.pixel(20, 15), kRed);
  EXPECT_EQ(c.pixel(6, 6), kClear) << "outside, in the corner of the box";
}

// Overlapping pieces of one stroke count once: the line is as wide as its
// pen, and a corner is not darker than the rest.
TEST(PixelCanvas, AStrokeIsAsWideAsItsPenAndItsCornersCountOnce) {
  PixelCanvas c(20, 20);
  const Point corner[] = {{2, 10}, {10, 10}, {10, 2}};
  // The horizontal part is centred on y = 10 and 2 wide, so it fills rows 9 and 10 and leaves row
  // 11 clear. Blending the half transparent colour twice at the corner would give an alpha of
  // about 192, not 128.
  c.polyline(corner, Pen{{0, 0, 255, 128}, 2, true});
  EXPECT_EQ(c.pixel(5, 9).a, 128);
  EXPECT_EQ(c.pixel(5, 10).a, 128);
  EXPECT_EQ(c.pixel(5, 11).a, 0);
  EXPECT_EQ(c.pixel(9, 9).a, 128) << "in the corner, where two segments and a disc overlap";
}

TEST(PixelCanvas, APolygonIsFilledByTheNonzeroRuleAndBlendedOverWhatIsThere) {
  PixelCanvas c(10, 10);
  c.rect({0, 0, 10, 10}, kNoPen, Brush::solid({0, 0, 255, 255}));
  const Point triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  c.polygon(triangle, kNoPen, Brush::solid({255, 0, 0, 128}));
  // Red at 128/255 over opaque blue leaves 127/255 of the blue, and the alpha stays full. Pixel
  // (8, 8) lies past the slanted edge x + y = 10.
  EXPECT_EQ(c.pixel(1, 1), (Colour{128, 0, 127, 255}));
  EXPECT_EQ(c.pixel(8, 8), (Colour{0, 0, 255, 255}));
}

TEST(PixelCanvas, GradientsColourEachPixelByItsPlace) {
  PixelCanvas c(10, 1);
  c.rect({0, 0, 10, 1}, kNoPen, Brush::linear({0, 0}, {10, 0}, {{0, {0, 0, 0, 255}}, {1, {200, 0, 0, 255}}}));
  // Colours are taken at pixel centres: 0.5 of 10 along the line gives 200 * 0.05 = 10, and 9.5
  // gives 190.
  EXPECT_EQ(c.pixel(0, 0).r, 10);
  EXPECT_EQ(c.pixel(9, 0).r, 190);
  PixelCanvas r(11, 11);
  // The centre 5.5, 5.5 is the middle of pixel (5, 5), which gets the first stop exactly. The
  // middle of pixel (0, 0) is about 7.1 away, past the radius of 5, and takes the clear last stop.
  r.rect({0, 0, 11, 11}, kNoPen, Brush::radial({5.5, 5.5}, 5, {{0, {0, 200, 0, 255}}, {1, {0, 0, 0, 0}}}));
  EXPECT_EQ(r.pixel(5, 5).g, 200);
  EXPECT_EQ(r.pixel(0, 0).a, 0) << "beyond the radius";
}

TEST(PixelCanvas, RefusesTextItCannotDraw) {
  PixelCanvas c(4, 4);
  EXPECT_THROW(c.text({0, 0, 4, 4}, "x", TextStyle{}), std::logic_error);
}

// Puts the value together low byte first, whatever the host's byte order. Nothing checks the
// range, so callers assert the size beforehand.
uint32_t le16(const std::vector<uint8_t>& b, std::size_t at) { return b[at] | (uint32_t{b[at + 1]} << 8); }
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

// What a resource compiler reads: the directory, and each image where its
// entry says, with the picture's pixels from the bottom row up.
TEST(IconFile, HoldsEveryIconSizeWithItsPixels) {
  const std::vector<uint8_t> file = app_icon_file();
  ASSERT_GE(file.size(), 6u);
  EXPECT_EQ(le16(file, 0), 0u);
  EXPECT_EQ(le16(file, 2), 1u);
  const std::size_t count = le16(file, 4);
  // Stops the test on a mismatch, as the loop indexes kIconSides by the file's own count.
  ASSERT_EQ(count, std::size(kIconSides));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const int side = kIconSides[i];
    // The side is stored in one byte, which cannot hold 256; 0 stands for it.
    EXPECT_EQ(file[entry], side == 256 ? 0 : side);
    EXPECT_EQ(le16(file, entry + 6), 32u);
    const uint32_t bytes = le32(file, entry + 8), offset = le32(file, entry + 12);
    // Added in 64 bits, so a bad offset cannot wrap round and pass; the pixel reads below rely on
    // this check.
    ASSERT_LE(uint64_t{offset} + bytes, file.size()) << side;
    // The mask has one bit per pixel, its rows padded to 4 bytes. A side of 16 gives 4 bytes a
    // row, and 40 + 1024 + 64 = 1128 bytes for the image.
    const uint32_t mask_row = (side + 31) / 32 * 4;
    EXPECT_EQ(bytes, 40 + side * side * 4 + mask_row * side) << side;
    EXPECT_EQ(le32(file, offset + 4), uint32_t(side));
    // The header's height counts the colour rows and the mask rows together.
    EXPECT_EQ(le32(file, offset + 8), uint32_t(side * 2));

    PixelCanvas picture(side, side);
    draw_app_icon(picture, side);
    // The top left pixel is the last row's first.
    const std::size_t top_left = offset + 40 + std::size_t(side - 1) * side * 4;
    const Colour c = picture.pixel(0, 0);
    EXPECT_EQ(file[top_left + 3], c.a) << side;
    const Colour centre = picture.pixel(side / 2, side / 2);
    // Row y from the top is stored as row side - 1 - y: for side 16, row 8 is stored row 7. Each
    // pixel is held as blue, green, red, alpha, hence the swapped indices below.
    const std::size_t at = offset + 40 + (std::size_t(side - 1 - side / 2) * side + side / 2) * 4;
    EXPECT_EQ((Colour{file[at + 2], file[at + 1], file[at], file[at + 3]}), centre) << side;
    EXPECT_EQ(centre.a, 255) << "the icon's middle is opaque";
  }
}

TEST(IconFile, RefusesAPictureNoIconCanHold) {
  // Each breaks one rule alone: the first is small enough but not square, the second square but
  // over 256.
  PixelCanvas wide(32, 16), huge(300, 300);
  EXPECT_THROW(icon_file({&wide}), std::invalid_argument);
  EXPECT_THROW(icon_file({&huge}), std::invalid_argument);
}

}  // namespace
}  // namespace updater::window
