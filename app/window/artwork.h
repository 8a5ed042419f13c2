#pragma once
// The window's pictures, described once for every face: the window icon,
// the tool bar glyphs, the main window's backdrop and the About picture.
// Each is drawn through a Canvas (canvas.h), which the face renders; the
// program carries no image files. The Windows icon file and the desktop's
// icon files are made at build time from draw_app_icon too.

#include <optional>
#include <string_view>

#include "app/window/canvas.h"

namespace updater::window {

// The sides of the icon's pictures, smallest first.
inline constexpr int kIconSides[] = {16, 24, 32, 48, 64, 256};
// The window icon, `side` pixels square.
void draw_app_icon(Canvas& canvas, int side);

// The tool bar's glyphs, kGlyphSide pixels square.
inline constexpr int kGlyphSide = 24;
enum class Glyph { FpgaUpdate, FlashUpdate, Stop };
void draw_glyph(Canvas& canvas, Glyph glyph);
// The glyph of a tool bar action, by its name; none for another action.
std::optional<Glyph> tool_bar_glyph(std::string_view action);

// The main window's backdrop, with the programmer's blue LED lit or dark.
void draw_backdrop(Canvas& canvas, Size size, bool led_lit);

void draw_about(Canvas& canvas, Size size);
// Where the About picture of `size` draws its chip's body; its legs stand
// out around it by an eighth of its side at most.
Rect about_chip_body(Size size);

}  // namespace updater::window
