#include "app/window/icon_file.h"

#include <memory>
#include <stdexcept>

#include "app/window/artwork.h"

namespace updater::window {

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr uint32_t kDirectoryBytes = 6, kEntryBytes = 16, kInfoHeaderBytes = 40;

// A picture as an icon image: the bitmap's header (of twice the height, for
// the colours and the mask below them), its rows from the bottom up in
// blue, green, red, alpha, and a mask of 1 bit a pixel, rows padded to 32
// bits, all 0: the alpha decides.
std::vector<uint8_t> icon_image(const PixelCanvas& picture) {
  const uint32_t side = static_cast<uint32_t>(picture.width());
  const uint32_t mask_row = (side + 31) / 32 * 4;
  std::vector<uint8_t> out;
  put32(out, kInfoHeaderBytes);
  put32(out, side);
  put32(out, side * 2);
  put16(out, 1);   // planes
  put16(out, 32);  // bits a pixel
  put32(out, 0);   // no compression
  put32(out, side * side * 4 + mask_row * side);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution, palette
  for (int y = picture.height() - 1; y >= 0; --y)
    for (int x = 0; x < picture.width(); ++x) {
      const Colour c = picture.pixel(x, y);
      out.insert(out.end(), {c.b, c.g, c.r, c.a});
    }
  out.insert(out.end(), mask_row * side, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> icon_file(const std::vector<const PixelCanvas*>& pictures) {
  std::vector<std::vector<uint8_t>> images;
  for (const PixelCanvas* picture : pictures) {
    if (picture->width() != picture->height() || picture->width() < 1 || picture->width() > 256)
      throw std::invalid_argument("an icon's picture is square, 1 to 256 pixels on a side");
    images.push_back(icon_image(*picture));
  }
  std::vector<uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // an icon
  put16(out, static_cast<uint32_t>(images.size()));
  uint32_t offset = kDirectoryBytes + kEntryBytes * static_cast<uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int side = pictures[i]->width();
    out.push_back(static_cast<uint8_t>(side == 256 ? 0 : side));  // 0 stands for 256
    out.push_back(static_cast<uint8_t>(side == 256 ? 0 : side));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits a pixel
    put32(out, static_cast<uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::vector<uint8_t>& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

std::vector<uint8_t> app_icon_file() {
  std::vector<std::unique_ptr<PixelCanvas>> canvases;
  std::vector<const PixelCanvas*> pictures;
  for (const int side : kIconSides) {
    canvases.push_back(std::make_unique<PixelCanvas>(side, side));
    draw_app_icon(*canvases.back(), side);
    pictures.push_back(canvases.back().get());
  }
  return icon_file(pictures);
}

}  // namespace updater::window
