#pragma once
// The About box: one picture filling the box; a click on it closes it.
// Shown modally over the main window.

#include <windows.h>

#include "app/win32/gdiplus_canvas.h"

namespace updater {
class TAboutForm;
}

namespace updater::win32 {

class AboutBox {
 public:
  static constexpr const wchar_t* kClass = L"UpdaterAboutBox";
  AboutBox(TAboutForm& form, HWND owner, UINT dpi);
  ~AboutBox();
  AboutBox(const AboutBox&) = delete;
  AboutBox& operator=(const AboutBox&) = delete;

  // Shows the box until the picture is clicked or the box is closed; the
  // owner takes no input meanwhile, while its timers go on.
  void show_modal();

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  TAboutForm& form_;
  HWND owner_;
  UINT dpi_;
  HWND hwnd_ = nullptr;
  Picture picture_;
};

}  // namespace updater::win32
