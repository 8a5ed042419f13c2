#include "app/win32/log_window.h"

#include "app/win32/layout.h"
#include "app/win32/win32_text.h"
#include "app/win32/window_class.h"
#include "app/window/window_texts.h"

namespace updater::win32 {

namespace {

constexpr int kStartWidth = 640, kStartHeight = 400;

}  // namespace

LogWindow::LogWindow(HWND owner, HFONT font, UINT dpi) {
  register_window_class(kClass, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  RECT frame{0, 0, scaled(kStartWidth, dpi), scaled(kStartHeight, dpi)};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  hwnd_ = CreateWindowExW(0, kClass, wide(window::log_window_title()).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  // Without a horizontal scroll bar the edit control wraps its lines.
  edit_ = CreateWindowExW(0, L"EDIT", L"",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  set_font(font);
  mirror_ = std::make_unique<LogMirror>(edit_, LogMirror::Follow::AtEnd);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LogWindow::procedure));
  RECT client;
  GetClientRect(hwnd_, &client);
  MoveWindow(edit_, 0, 0, client.right, client.bottom, FALSE);
}

LogWindow::~LogWindow() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void LogWindow::set_font(HFONT font) { SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

void LogWindow::show() {
  ShowWindow(hwnd_, IsIconic(hwnd_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(hwnd_);
}

LRESULT CALLBACK LogWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<LogWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self ? self->handle(hwnd, message, wparam, lparam) : DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT LogWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      MoveWindow(edit_, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return 0;
    case WM_CLOSE:
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_CTLCOLORSTATIC:  // a read-only edit control asks for its colours
      if (reinterpret_cast<HWND>(lparam) == edit_) {
        SetBkColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace updater::win32
