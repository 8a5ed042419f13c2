#pragma once
// Shows the log model's text in an edit control. The model only appends or
// rewrites its last line, so each change replaces only the text from the
// first line that differs (window::log_edit): a long log stays cheap to
// show.

#include <windows.h>

#include <string>

namespace updater::win32 {

class LogMirror {
 public:
  enum class Follow {
    // The window's log: new lines are kept in view, scrolled to the left.
    Always,
    // The log window: new lines are followed while it is scrolled to the
    // end; a reader who scrolled up or selected text is left there.
    AtEnd,
  };
  LogMirror(HWND edit, Follow follow);
  void show(const std::string& model_text);

 private:
  HWND edit_;
  Follow follow_;
  std::string shown_;
};

// The edit control's text, in UTF-8.
std::string edit_text(HWND edit);

}  // namespace updater::win32
