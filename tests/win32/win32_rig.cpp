/*
 * Runs the real main window on the test's own thread, over a session with a simulated board.
 * Commands and timer ticks go in as window messages, and results are read back from the controls,
 * the menu and the tool bar. File dialogs and opened links are answered from the fixture's public
 * members, which a test sets beforehand. A box that runs its own message loop would hold up the
 * test, so a ModalCloser must be alive before the call that opens one. The window is built last
 * and destroyed first, since it works on the session's application.
 */
#include "win32/win32_rig.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/action_names.h"
#include "app/win32/about_box.h"
#include "app/win32/gdiplus_canvas.h"
#include "app/win32/log_mirror.h"
#include "app/win32/win32_text.h"
#include "platform/file_path.h"

namespace updater::win32::testing {

namespace {

// GDI+ for the whole test program, as the program starts it.
class GdiplusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { session_ = std::make_unique<GdiplusSession>(); }
  void TearDown() override { session_.reset(); }

 private:
  std::unique_ptr<GdiplusSession> session_;
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership of the
// object and deletes it.
const auto* const kGdiplus = ::testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// A hook procedure is given no pointer of the caller's, so it finds its object here. There is one
// slot per thread, so keep at most one ModalCloser alive on a thread.
thread_local ModalCloser* closing = nullptr;

std::wstring class_of(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

}  // namespace

std::optional<ChosenFile> ScriptedFiles::open(HWND, const FileRequest& request) {
  requests.push_back(request);
  // An answer serves one dialog: the exchange empties it, so a second dialog gets nullopt unless
  // the test sets a new answer.
  return std::exchange(next_open, std::nullopt);
}

std::optional<std::string> ScriptedFiles::save(HWND, const FileRequest& request) {
  requests.push_back(request);
  return std::exchange(next_save, std::nullopt);
}

ModalCloser::ModalCloser() {
  closing = this;
  hook_ = SetWindowsHookExW(WH_CBT, &ModalCloser::hook, nullptr, GetCurrentThreadId());
}

ModalCloser::~ModalCloser() {
  if (hook_) UnhookWindowsHookEx(hook_);
  closing = nullptr;
}

// Runs while a window is about to be activated, so a box is only looked at here. Its closing
// message is posted, to be taken by the box's own loop once it is up. A window of another class is
// recorded but not closed.
LRESULT CALLBACK ModalCloser::hook(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && closing) {
    const auto hwnd = reinterpret_cast<HWND>(wparam);
    const HWND owner = GetWindow(hwnd, GW_OWNER);
    // Once each, however often it is activated.
    for (const Seen& earlier : closing->seen)
      if (earlier.hwnd == hwnd) return CallNextHookEx(nullptr, code, wparam, lparam);
    // Whether the owner is disabled has to be read now, as it is enabled again when the box
    // closes.
    Seen seen{hwnd, class_of(hwnd), {}, owner && !IsWindowEnabled(owner)};
    if (seen.window_class == L"#32770") {  // a message box: its text, then OK
      wchar_t text[2048] = {};
      GetDlgItemTextW(hwnd, 0xFFFF, text, 2048);
      seen.text = utf8(text);
      PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
    } else if (seen.window_class == AboutBox::kClass) {
      PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    }
    // The main window coming back, and windows gone before they could be
    // looked at, are no boxes.
    if (seen.window_class != MainWindow::kClass && !seen.window_class.empty()) closing->seen.push_back(seen);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

Win32Window::Win32Window(const std::string& sim_options, bool keep_settings) {
  // Done before the window is made, so nothing an earlier test saved can reach it. With
  // keep_settings a second window sees what the first one stored.
  if (!keep_settings) Settings(kTestSettingsKey).remove();
  window::WindowOptions options;
  options.sim = sim_options;
  Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
  if (!created) throw std::runtime_error(created.cause());
  session_ = std::move(*created);
  MainWindowOptions face;
  face.files = &files;
  face.settings = Settings(kTestSettingsKey);
  face.open_url = [this](const std::string& url) {
    opened_urls.push_back(url);
    return browser_opens;
  };
  // The thread goes on to further windows, so the end of one must not leave a quit message in its
  // queue.
  face.quit_on_destroy = false;
  window_ = std::make_unique<MainWindow>(session_->app(), std::move(face));
}

Win32Window::~Win32Window() {
  // The window goes while the session is still alive. pump() then finds window_ null and
  // dispatches what is left in the plain way.
  window_.reset();
  pump();
}

void Win32Window::start() {
  window_->start(temp_folder());
  // Shown without being activated, so the window does not take the focus.
  ShowWindow(window_->hwnd(), SW_SHOWNA);
  pump();
}

void Win32Window::click(const char* action) {
  // Returns only when the handler has finished, including any modal box it opens; post_click()
  // returns at once.
  SendMessageW(window_->hwnd(), WM_COMMAND, MAKEWPARAM(window_->command_id(action), 0), 0);
}

void Win32Window::post_click(const char* action) {
  PostMessageW(window_->hwnd(), WM_COMMAND, MAKEWPARAM(window_->command_id(action), 0), 0);
}

void Win32Window::tick() { SendMessageW(window_->hwnd(), WM_TIMER, MainWindow::kJobTimer, 0); }

void Win32Window::pump() {
  MSG msg;
  // Ends as soon as the queue is empty, without waiting. The window is looked up afresh for each
  // message, because handling one may destroy it.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (window_ && window_->hwnd()) {
      window_->dispatch(msg);
    } else {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

std::string Win32Window::log_text() const { return edit_text(window_->log()); }

std::string Win32Window::status_text(int panel) const {
  wchar_t text[512] = {};
  SendMessageW(window_->status_bar(), SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text));
  return utf8(text);
}

bool Win32Window::progress_visible() const { return IsWindowVisible(window_->progress_bar()); }

int Win32Window::progress_position() const {
  return static_cast<int>(SendMessageW(window_->progress_bar(), PBM_GETPOS, 0, 0));
}

bool Win32Window::item_enabled(const char* action) const {
  // For an id the menu lacks, GetMenuState returns -1, all bits set, which reads here as not
  // enabled.
  return !(GetMenuState(window_->menu(), window_->command_id(action), MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
}

bool Win32Window::item_checked(const char* action) const {
  return GetMenuState(window_->menu(), window_->command_id(action), MF_BYCOMMAND) & MF_CHECKED;
}

bool Win32Window::tool_button_enabled(const char* action) const {
  return SendMessageW(window_->tool_bar(), TB_ISBUTTONENABLED, window_->command_id(action), 0) != 0;
}

std::wstring menu_text(HMENU menu, UINT id) {
  wchar_t text[256] = {};
  GetMenuStringW(menu, id, text, 256, MF_BYCOMMAND);
  return text;
}

RECT client_rect_of(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  // The rectangle is mapped as two points from the screen to the top-level window, so a child
  // nested in another child also gets root coordinates.
  MapWindowPoints(nullptr, GetAncestor(child, GA_ROOT), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string temp_folder() {
  // With an error code the call does not throw; on failure the path is empty.
  std::error_code ec;
  return platform::utf8_path(std::filesystem::temp_directory_path(ec));
}

}  // namespace updater::win32::testing
