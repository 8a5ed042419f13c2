#pragma once
// The desktop's icon files of the window, made at build time from the
// window icon's drawing (draw_app_icon): the scalable SVG and PNG pictures
// of fixed sizes, for menus that take no SVG. The Linux packages install
// them (tools: make_desktop_icons); nothing here is drawn by hand.

#include <cstdint>
#include <string>
#include <vector>

#include "app/window/pixel_canvas.h"

namespace updater::window {

// The side the scalable icon is drawn at: its view box, and the largest
// fixed size, so the SVG shown at that size is that PNG's picture.
inline constexpr int kScalableIconSide = 256;

// The window icon as an SVG file.
std::string scalable_icon_svg();

// The window icon drawn `side` pixels square.
PixelCanvas icon_picture(int side);

// `picture` as a PNG file: 8-bit RGBA, straight alpha. Throws
// std::runtime_error when the PNG library fails.
std::vector<uint8_t> png_file(const PixelCanvas& picture);

}  // namespace updater::window
