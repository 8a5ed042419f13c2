#pragma once
// The Windows icon file (.ico) of the program: one 32-bit picture per size,
// with its alpha, as a Windows resource compiler takes it.

#include <cstdint>
#include <vector>

#include "app/window/pixel_canvas.h"

namespace updater::window {

// The bytes of an icon file holding `pictures` (each square, at most 256
// pixels on a side), in their order.
std::vector<uint8_t> icon_file(const std::vector<const PixelCanvas*>& pictures);

// The window icon of every size of kIconSides, drawn by draw_app_icon.
std::vector<uint8_t> app_icon_file();

}  // namespace updater::window
