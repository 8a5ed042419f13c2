#pragma once
// The main window's layout at a DPI: the model's pixel layout
// (MainFormLayout) and what both faces add to it (FaceLayout), which are
// pixels at 96 DPI, scaled to the window's DPI, so the window is whole at
// 120, 144 and 192 DPI as at 96. Client coordinates, below the menu bar.

#include <windows.h>

namespace updater::win32 {

inline constexpr UINT kDefaultDpi = 96;

// `pixels` at 96 DPI as pixels at `dpi`, rounded.
int scaled(int pixels, UINT dpi);

struct WindowLayout {
  UINT dpi = kDefaultDpi;
  SIZE client{};
  RECT tool_bar{}, picture{}, progress{}, log{}, status{};
  // The labels on the picture, in the picture's coordinates.
  POINT connection{}, version{}, file{};
  int label_width = 0;  // a label's room, from its left to the picture's right margin
  // The missing programmer hint: its left, width and bottom edge, in client
  // coordinates; its height follows its text.
  int hint_left = 0, hint_width = 0, hint_bottom = 0;
  int tool_bar_icon = 0;
  int status_panels[2]{};  // the right edges of the two panels
  int font_px = 0;         // the window's and the log's font height
};

WindowLayout window_layout(UINT dpi);

}  // namespace updater::win32
