/*
 * Renders the application icon as SVG text or as pixels, and encodes pixels as a PNG in memory.
 * Both forms come from draw_app_icon, run against a different canvas. A PixelCanvas such as
 * icon_picture returns is what png_file takes, and a libpng failure there leaves as
 * std::runtime_error.
 */
#include "app/window/desktop_icons/desktop_icons.h"

#include <png.h>

#include <stdexcept>

#include "app/window/artwork.h"
#include "app/window/svg_canvas.h"

namespace updater::window {

std::string scalable_icon_svg() {
  SvgCanvas canvas(kScalableIconSide, kScalableIconSide);
  draw_app_icon(canvas, kScalableIconSide);
  return canvas.document(
      "The window's icon, written by make_desktop_icons from its drawing (app/window/artwork.cpp): change the "
      "drawing, not this file.");
}

PixelCanvas icon_picture(int side) {
  PixelCanvas canvas(side, side);
  draw_app_icon(canvas, side);
  return canvas;
}

std::vector<uint8_t> png_file(const PixelCanvas& picture) {
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<std::size_t>(picture.width()) * static_cast<std::size_t>(picture.height()) * 4);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const Colour c = picture.pixel(x, y);
      // Four bytes a pixel, rows from y = 0 without padding, the layout PNG_FORMAT_RGBA and the
      // row stride of 0 below stand for: 16 by 16 pixels give 1024 bytes.
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width());
  image.height = static_cast<png_uint_32>(picture.height());
  image.format = PNG_FORMAT_RGBA;
  // The first call measures the file, the second writes it.
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("cannot make a PNG file: ") + image.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    throw std::runtime_error(std::string("cannot make a PNG file: ") + image.message);
  // The second call sets size to the bytes written, so the buffer is cut to match.
  out.resize(size);
  return out;
}

}  // namespace updater::window
