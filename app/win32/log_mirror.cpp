#include "app/win32/log_mirror.h"

#include <optional>
#include <vector>

#include "app/win32/win32_text.h"
#include "app/window/window_texts.h"

namespace updater::win32 {

namespace {

// The log's text as the edit control holds it: UTF-16, CR LF line ends.
std::wstring shown_text(std::string_view model_text) {
  return wide(window::log_display_text(model_text, "\r\n"));
}

bool scrolled_to_end(HWND edit) {
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(edit, SB_VERT, &info)) return true;  // nothing to scroll
  return info.nPos + static_cast<int>(info.nPage) > info.nMax;
}

}  // namespace

LogMirror::LogMirror(HWND edit, Follow follow) : edit_(edit), follow_(follow) {
  // An edit control holds 32767 characters unless told otherwise.
  SendMessageW(edit_, EM_SETLIMITTEXT, 0, 0);
}

void LogMirror::show(const std::string& model_text) {
  const std::optional<window::LogEdit> change = window::log_edit(shown_, model_text);
  if (!change) return;
  const auto start = static_cast<WPARAM>(shown_text(std::string_view(model_text).substr(0, change->tail_start)).size());
  const std::wstring tail = shown_text(std::string_view(model_text).substr(change->tail_start));

  DWORD sel_start = 0, sel_end = 0;
  SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&sel_start), reinterpret_cast<LPARAM>(&sel_end));
  const auto first_visible = static_cast<int>(SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0));
  const bool at_end = scrolled_to_end(edit_);

  SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(edit_, EM_SETSEL, start, -1);
  SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(tail.c_str()));
  shown_ = model_text;
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(edit_));
  if (follow_ == Follow::Always) {
    SendMessageW(edit_, EM_SETSEL, length, length);
    SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
    SendMessageW(edit_, WM_HSCROLL, SB_LEFT, 0);
  } else {
    // The reader's selection, as far as the text before the change holds it.
    SendMessageW(edit_, EM_SETSEL, std::min<WPARAM>(sel_start, start), std::min<WPARAM>(sel_end, start));
    if (at_end) {
      SendMessageW(edit_, WM_VSCROLL, SB_BOTTOM, 0);
    } else {
      const auto now = static_cast<int>(SendMessageW(edit_, EM_GETFIRSTVISIBLELINE, 0, 0));
      SendMessageW(edit_, EM_LINESCROLL, 0, first_visible - now);
    }
  }
  SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(edit_, nullptr, TRUE);
}

std::string edit_text(HWND edit) {
  std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1);
  GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
  return utf8(text.data());
}

}  // namespace updater::win32
