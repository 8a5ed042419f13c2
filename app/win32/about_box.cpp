#include "app/win32/about_box.h"

#include "app/mainform.h"
#include "app/win32/layout.h"
#include "app/win32/win32_text.h"
#include "app/win32/window_class.h"
#include "app/window/artwork.h"

namespace updater::win32 {

namespace {

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_DLGFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME;

}  // namespace

AboutBox::AboutBox(TAboutForm& form, HWND owner, UINT dpi) : form_(form), owner_(owner), dpi_(dpi) {
  register_window_class(kClass, nullptr);
  const window::Size size{TAboutForm::kClientWidth, TAboutForm::kClientHeight};
  picture_ = Picture::render(size, dpi_ / double(kDefaultDpi), [&](window::Canvas& c) { window::draw_about(c, size); });
}

AboutBox::~AboutBox() {
  if (hwnd_) DestroyWindow(hwnd_);
}

void AboutBox::show_modal() {
  form_.ShowModal();
  RECT frame{0, 0, picture_.width(), picture_.height()};
  AdjustWindowRectExForDpi(&frame, kStyle, FALSE, kExStyle, dpi_);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Centred on the desktop the owner is on.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& area = monitor.rcWork;
  const int x = area.left + (area.right - area.left - width) / 2, y = area.top + (area.bottom - area.top - height) / 2;
  hwnd_ = CreateWindowExW(kExStyle, kClass, wide(form_.caption).c_str(), kStyle, x, y, width, height, owner_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (!hwnd_) {
    form_.Image1Click();
    return;
  }
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AboutBox::procedure));
  const bool owner_enabled = owner_ && !EnableWindow(owner_, FALSE);
  ShowWindow(hwnd_, SW_SHOW);
  MSG msg;
  while (hwnd_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (hwnd_) PostQuitMessage(static_cast<int>(msg.wParam));  // the program ends: the loop above took its message
  if (owner_enabled) EnableWindow(owner_, TRUE);
  if (owner_) SetActiveWindow(owner_);
  if (hwnd_) DestroyWindow(hwnd_);
  form_.Image1Click();
}

LRESULT CALLBACK AboutBox::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* box = reinterpret_cast<AboutBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return box ? box->handle(hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT AboutBox::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      picture_.draw(dc, 0, 0);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_LBUTTONUP:  // a click on the picture
    case WM_CLOSE:
      form_.Image1Click();
      DestroyWindow(hwnd);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace updater::win32
