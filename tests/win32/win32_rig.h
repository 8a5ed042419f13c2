#pragma once
// The Win32 window in-process, on a simulated board: its file dialogs and
// Help links through seams, a registry key of its own for its settings,
// modal boxes closed as they open, and ways to read its controls.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/main_window.h"
#include "app/window/window_session.h"

namespace updater::win32::testing {

// The files a dialog "chooses": the next answer of each kind.
class ScriptedFiles final : public FileChooser {
 public:
  std::optional<ChosenFile> next_open;
  std::optional<std::string> next_save;
  std::vector<FileRequest> requests;  // every dialog asked for, in order

  std::optional<ChosenFile> open(HWND, const FileRequest& request) override;
  std::optional<std::string> save(HWND, const FileRequest& request) override;
};

// Closes every modal box that opens on this thread while it lives (a
// message box with its OK button, the About box with a click on its
// picture), keeping each one's class and text.
class ModalCloser {
 public:
  ModalCloser();
  ~ModalCloser();
  ModalCloser(const ModalCloser&) = delete;
  ModalCloser& operator=(const ModalCloser&) = delete;

  struct Seen {
    HWND hwnd;
    std::wstring window_class;
    std::string text;  // a message box's message, UTF-8
    bool owner_disabled = false;  // its owner took no input while it was up
  };
  std::vector<Seen> seen;

 private:
  static LRESULT CALLBACK hook(int code, WPARAM wparam, LPARAM lparam);
  HHOOK hook_ = nullptr;
};

// The registry key the tests keep the window's settings in.
inline constexpr const wchar_t* kTestSettingsKey = L"Software\\usb-jtag-spi-updater\\window-tests";

class Win32Window {
 public:
  // A window on a board built from `sim_options`, not started yet; its
  // settings start afresh unless `keep_settings`.
  explicit Win32Window(const std::string& sim_options = "", bool keep_settings = false);
  ~Win32Window();

  void start();
  MainWindow& window() { return *window_; }
  Application& app() { return session_->app(); }
  TMainForm& form() { return session_->app().MainForm; }
  sim::Board& board() { return *session_->board(); }
  ScriptedFiles files;
  std::vector<std::string> opened_urls;
  bool browser_opens = true;

  // Sends WM_COMMAND for the action of that name, as a click does.
  void click(const char* action);
  // Posts it, for the message pump of a running operation to take.
  void post_click(const char* action);
  // What the hidden form's timer tick does, sent as the timer sends it.
  void tick();
  // Handles what is queued for the window, as the message loop would.
  void pump();

  std::string log_text() const;
  std::string status_text(int panel) const;
  bool progress_visible() const;
  int progress_position() const;
  // The menu item of `action`: enabled, checked, and its text.
  bool item_enabled(const char* action) const;
  bool item_checked(const char* action) const;
  bool tool_button_enabled(const char* action) const;

 private:
  std::unique_ptr<window::WindowSession> session_;
  std::unique_ptr<MainWindow> window_;
};

// The text of a menu item, by its id.
std::wstring menu_text(HMENU menu, UINT id);
// A child's place in its top-level window's client area.
RECT client_rect_of(HWND child);
// A folder for the tests' files, as UTF-8.
std::string temp_folder();

}  // namespace updater::win32::testing
