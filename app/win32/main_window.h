#pragma once
// The main window: the Win32 face of the window model, in plain Win32 and
// common controls. It builds the menu bar and the tool bar from the model's
// actions, mirrors the model's log, labels, status bar and progress bar into
// controls, provides the face hooks (message pump, About box, web links,
// closing), and drives the hidden form's job timer and the device polling.
// Like the Qt face it shows the chosen file under the version label, what
// to check while no programmer is plugged in, the programmer's blue LED on
// its backdrop, and a context menu on the log that copies and saves it and
// opens it in a window of its own.
//
// The window is per-monitor DPI aware: the model's pixel layout is scaled
// by the window's DPI, fonts and pictures with it, and again when the
// window moves to a monitor of another DPI (WM_DPICHANGED).

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/mainform.h"
#include "platform/udev_rule.h"
#include "app/win32/file_chooser.h"
#include "app/win32/gdiplus_canvas.h"
#include "app/win32/layout.h"
#include "app/win32/log_mirror.h"
#include "app/win32/log_window.h"
#include "app/win32/settings.h"

namespace updater::win32 {

struct MainWindowOptions {
  // Where files are chosen; null: the system's common dialogs.
  FileChooser* files = nullptr;
  // Where the Fast Link setting is kept.
  Settings settings;
  // Opens a Help link; true when a browser took it. Null: the shell's
  // default browser. A link nothing could open is shown in a message box.
  std::function<bool(const std::string& url)> open_url;
  // The program's window ends the message loop when it goes.
  bool quit_on_destroy = true;
};

class MainWindow {
 public:
  static constexpr const wchar_t* kClass = L"UpdaterMainWindow";
  static constexpr const wchar_t* kPictureClass = L"UpdaterPicture";
  static constexpr UINT_PTR kJobTimer = 1, kDeviceTimer = 2;
  // The log's context menu items, as WM_COMMAND ids.
  enum LogCommand : UINT { kLogCopy = 0x7F00, kLogSelectAll, kLogSaveAs, kLogOpenWindow };
  enum class Label { Connection, Version, File };

  MainWindow(Application& app, MainWindowOptions options = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // What entering the message loop does once the window is shown: FormShow,
  // the first device scan, then the job timer and device polling start.
  void start(const std::string& program_folder);
  // Chooses `path` as the open dialog would, under the filter entry its
  // extension names (usb-updater-gui FILE); false when the form refused it.
  bool open_start_file(const std::string& path);
  // What the device timer runs: the controller's refresh, then the missing
  // programmer hint and the LED shown as they now are.
  void poll_devices();
  // Hands a message of the loop to the window: its keyboard shortcuts
  // first.
  void dispatch(MSG& msg);

  HWND hwnd() const { return hwnd_; }
  HMENU menu() const { return menu_; }
  HWND tool_bar() const { return tool_bar_; }
  HWND picture() const { return picture_; }
  HWND programmer_hint() const { return hint_; }
  HWND progress_bar() const { return progress_; }
  HWND log() const { return log_; }
  HWND status_bar() const { return status_; }
  UINT dpi() const { return layout_.dpi; }
  const WindowLayout& layout() const { return layout_; }
  HFONT font() const { return font_; }
  HFONT log_font() const { return log_font_; }
  std::wstring label_text(Label label) const;
  bool backdrop_led_lit() const { return led_lit_; }
  // The WM_COMMAND id of the model's action of that name.
  UINT command_id(std::string_view action) const;
  // The log's context menu for `edit` (the log or the log window's), as a
  // right click shows it; the caller destroys it. Its items' ids go to
  // log_command.
  HMENU make_log_menu(HWND edit) const;
  void log_command(HWND edit, UINT id);
  // Log, "Open Log Window"; null until first opened.
  LogWindow* log_window() const { return log_window_.get(); }

 private:
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK picture_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK edit_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR self);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_picture(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  void create_window();
  void build_menus();
  void build_tool_bar();
  void build_accelerators();
  void bind_models();
  void bind_face();
  // Fonts, pictures, glyphs and places of everything at `dpi`.
  void apply_dpi(UINT dpi);
  void place_children();
  // The window's size for the client area the layout asks for, at `left`,
  // `top`; a menu bar that wrapped is made room for.
  void fit_client_area(int left, int top);
  void paint_picture(HDC dc);

  void sync(const platform::Action& action);
  void show_status();
  void show_progress();
  void show_log();
  void show_labels();
  void show_programmer_hint();
  void show_blue_led();
  void show_menu_hint(UINT id, UINT flags);
  void show_log_menu(HWND edit, LPARAM at);
  void save_log();
  void open_log_window();
  void open_file();
  void open_link(const std::string& url);
  void execute(UINT id);
  // Runs a handler; an error escaping it is shown in a message box and the
  // program goes on.
  void guarded(const std::function<void()>& handler);
  void process_pending();
  void message_box(const std::string& text, UINT type) const;

  Application& app_;
  TMainForm& form_;
  MainWindowOptions options_;
  SystemFileChooser system_files_;
  FileChooser& files_;
  FaceHooks saved_face_;

  HWND hwnd_ = nullptr;
  HMENU menu_ = nullptr;
  HWND tool_bar_ = nullptr, picture_ = nullptr, hint_ = nullptr, progress_ = nullptr, log_ = nullptr,
       status_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HIMAGELIST glyphs_ = nullptr;
  HFONT font_ = nullptr, log_font_ = nullptr;
  HBRUSH hint_brush_ = nullptr;
  HICON icon_big_ = nullptr, icon_small_ = nullptr;
  WindowLayout layout_;
  Picture backdrop_dark_, backdrop_lit_;
  bool led_lit_ = false;
  std::string program_folder_;
  std::string hint_text_;
  std::optional<platform::UdevRule> udev_rule_;  // as found at start, for the hint's text
  std::wstring file_label_ = L"File:";
  std::vector<std::wstring> tool_texts_;
  std::map<UINT, platform::Action*> commands_;
  std::unique_ptr<LogMirror> log_mirror_;
  std::unique_ptr<LogWindow> log_window_;
  std::string last_log_folder_;
};

// Runs the message loop until the window has gone; the exit code of the
// program.
int run_message_loop(MainWindow& window);

}  // namespace updater::win32
