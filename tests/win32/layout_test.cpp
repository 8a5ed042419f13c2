// The window whole at its DPI: the client area and every part where the
// model's layout, scaled to the DPI, puts them, nothing cut off, the menu
// bar on one line. scripts/windows.sh runs these at 96 and again at 144 DPI
// (the prefix's LogPixels), telling the DPI it set in
// UPDATER_EXPECTED_DPI; WM_DPICHANGED is sent, as wine does not change a
// running program's DPI.

#include <windows.h>
#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/action_names.h"
#include "app/window/window_layout.h"
#include "win32/win32_rig.h"

namespace updater::win32::testing {
namespace {

using L = MainFormLayout;
namespace an = action_name;

std::string describe(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") - (" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

int text_width(HWND hwnd, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(hwnd);
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  return size.cx;
}

LONG font_height(HFONT font) {
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  return lf.lfHeight;
}

// Every part where the layout of the window's DPI puts it, and within the
// client area.
void expect_laid_out(Win32Window& w) {
  MainWindow& window = w.window();
  const UINT dpi = window.dpi();
  const WindowLayout expected = window_layout(dpi);
  RECT client;
  GetClientRect(window.hwnd(), &client);
  EXPECT_EQ(client.right, expected.client.cx) << "at " << dpi << " DPI";
  EXPECT_EQ(client.bottom, expected.client.cy) << "at " << dpi << " DPI";
  const struct {
    const char* name;
    HWND control;
    RECT where;
  } parts[] = {{"tool bar", window.tool_bar(), expected.tool_bar}, {"picture", window.picture(), expected.picture},
               {"progress bar", window.progress_bar(), expected.progress}, {"log", window.log(), expected.log},
               {"status bar", window.status_bar(), expected.status}};
  for (const auto& part : parts) {
    const RECT r = client_rect_of(part.control);
    EXPECT_TRUE(same(r, part.where)) << part.name << " at " << dpi << " DPI: " << describe(r) << ", expected "
                                     << describe(part.where);
    EXPECT_TRUE(inside(r, client)) << part.name << " at " << dpi << " DPI";
  }
  // The status bar's first panel is 340 pixels wide at 96 DPI.
  RECT panel;
  SendMessageW(window.status_bar(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&panel));
  EXPECT_NEAR(panel.right - panel.left, scaled(L::kStatusPanel0, dpi), scaled(4, dpi));
  // Each tool bar button whole inside the tool bar.
  RECT bar;
  GetClientRect(window.tool_bar(), &bar);
  const auto buttons = static_cast<int>(SendMessageW(window.tool_bar(), TB_BUTTONCOUNT, 0, 0));
  EXPECT_EQ(buttons, 3);
  for (int i = 0; i < buttons; ++i) {
    RECT button;
    SendMessageW(window.tool_bar(), TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    EXPECT_TRUE(inside(button, bar)) << "button " << i << " at " << dpi << " DPI: " << describe(button);
  }
  // The labels' longest texts fit the picture's width; the fonts follow the DPI.
  EXPECT_LE(text_width(window.hwnd(), window.font(), L"Connected: JTAG Programmer mode (FPGA/SPI)"),
            expected.label_width);
  EXPECT_EQ(font_height(window.font()), -scaled(L::kFontPx, dpi));
  EXPECT_EQ(font_height(window.log_font()), -scaled(L::kFontPx, dpi));
}

TEST(Layout, TheWindowIsWholeAtItsDpiWithTheMenuBarOnOneLine) {
  Win32Window w;
  w.start();
  if (const char* expected = std::getenv("UPDATER_EXPECTED_DPI")) {
    EXPECT_EQ(w.window().dpi(), static_cast<UINT>(std::atoi(expected))) << "the DPI the prefix was set to";
  }
  expect_laid_out(w);
  MENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(GetMenuBarInfo(w.window().hwnd(), OBJID_MENU, 0, &bar));
  const int one_line = GetSystemMetricsForDpi(SM_CYMENU, w.window().dpi());
  EXPECT_LE(bar.rcBar.bottom - bar.rcBar.top, one_line + 1) << "the menu bar wrapped";
  // The last menu's title is on the first line, beside the first's.
  RECT first, last;
  const int menus = GetMenuItemCount(w.window().menu());
  ASSERT_TRUE(GetMenuItemRect(w.window().hwnd(), w.window().menu(), 0, &first));
  ASSERT_TRUE(GetMenuItemRect(w.window().hwnd(), w.window().menu(), static_cast<UINT>(menus - 1), &last));
  EXPECT_EQ(first.top, last.top) << "the Help menu wrapped onto a line of its own";
}

TEST(Layout, AChangeOfDpiLaysEverythingOutAgain) {
  Win32Window w;
  w.start();
  const UINT start = w.window().dpi();
  for (const UINT dpi : {144u, 192u, 120u, start}) {
    RECT frame;
    GetWindowRect(w.window().hwnd(), &frame);
    SendMessageW(w.window().hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
    ASSERT_EQ(w.window().dpi(), dpi);
    expect_laid_out(w);
  }
}

// The hint box over the picture, as high as its text, its bottom above the
// progress bar, inside the picture.
TEST(Layout, TheMissingProgrammerHintStandsWholeAboveTheProgressBar) {
  Win32Window w;
  w.start();
  w.board().unplug();
  w.window().poll_devices();
  ASSERT_TRUE(IsWindowVisible(w.window().programmer_hint()));
  const RECT hint = client_rect_of(w.window().programmer_hint());
  const RECT progress = client_rect_of(w.window().progress_bar());
  EXPECT_LT(hint.bottom, progress.top);
  EXPECT_TRUE(inside(hint, client_rect_of(w.window().picture())));
  // Its last line is in it: the text's last character stands inside the box.
  const auto length = GetWindowTextLengthW(w.window().programmer_hint());
  const LRESULT at = SendMessageW(w.window().programmer_hint(), EM_POSFROMCHAR, static_cast<WPARAM>(length - 1), 0);
  RECT box;
  GetClientRect(w.window().programmer_hint(), &box);
  EXPECT_LT(static_cast<short>(HIWORD(at)), box.bottom) << "the text runs out of the box";
  w.board().plug();
  w.window().poll_devices();
  EXPECT_FALSE(IsWindowVisible(w.window().programmer_hint()));
}

}  // namespace
}  // namespace updater::win32::testing
