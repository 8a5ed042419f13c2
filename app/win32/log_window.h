#pragma once
// The whole log in a window of its own, for reading what the window's
// fixed, unwrapped log cuts off: resizable, its lines wrapped to its width,
// following new lines while it is scrolled to the end. Closing it hides it;
// "Open Log Window" shows it again.

#include <windows.h>

#include <memory>
#include <string>

#include "app/win32/log_mirror.h"

namespace updater::win32 {

class LogWindow {
 public:
  static constexpr const wchar_t* kClass = L"UpdaterLogWindow";
  // A window owned by `owner` (it goes with it), its text in `font`.
  LogWindow(HWND owner, HFONT font, UINT dpi);
  ~LogWindow();
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  HWND edit() const { return edit_; }
  void show_text(const std::string& model_text) { mirror_->show(model_text); }
  void set_font(HFONT font);
  void show();

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  HWND hwnd_ = nullptr;
  HWND edit_ = nullptr;
  std::unique_ptr<LogMirror> mirror_;
};

}  // namespace updater::win32
