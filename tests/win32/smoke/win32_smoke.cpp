// The smoke run of the window program, as a user drives it: starts
// usb-updater-gui.exe with no programmer (the hint says what to check),
// then on a simulated board, chooses a DAT file in the real
// open dialog, clicks "Update FPGA Code" on the tool bar, waits for the job
// to succeed, opens the About box, closes the window, and keeps a
// screenshot of each step. It reads the window only from outside (window
// texts, a progress bar's position), as any other program could.
//
//   win32_smoke.exe GUI.exe SIM_OPTIONS FILE.dat OUT_FOLDER [PREFIX]
//
// The window runs with --sim=SIM_OPTIONS (a board= folder keeps what the
// job wrote, for a check afterwards). Screenshots go to
// OUT_FOLDER/PREFIX-<step>.png, the log to OUT_FOLDER/PREFIX-log.txt. Exit
// status 0 when every step saw what it waited for.

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/png_file.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string narrow(const std::wstring& text) {
  std::string out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Waits until `done` holds, looking every 50 ms; false after `seconds`.
bool wait_for(const std::function<bool()>& done, const char* what, int seconds = 60) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::fprintf(stderr, "win32_smoke: timed out waiting for %s\n", what);
  return false;
}

std::wstring text_of(HWND hwnd) {
  wchar_t text[4096] = {};
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, nullptr);
  return text;
}

HWND child_of_class(HWND parent, const wchar_t* cls, int index = 0) {
  HWND child = nullptr;
  for (int i = 0; i <= index; ++i) {
    child = FindWindowExW(parent, child, cls, nullptr);
    if (!child) return nullptr;
  }
  return child;
}

// The screen's pixels under `hwnd`, written as a PNG.
bool screenshot(HWND hwnd, const std::string& path) {
  RECT r;
  GetWindowRect(hwnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  const auto* p = static_cast<const uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = p[i + 2];
    rgba[i + 1] = p[i + 1];
    rgba[i + 2] = p[i];
    rgba[i + 3] = 255;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  const bool written = updater::testing::write_png(path, w, h, rgba);
  std::printf("screenshot %s (%dx%d)\n", path.c_str(), w, h);
  return written;
}

void key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

// Presses `vk` with the modifiers held.
void press(std::initializer_list<WORD> modifiers, WORD vk) {
  for (const WORD m : modifiers) key(m, false);
  key(vk, false);
  key(vk, true);
  for (const WORD m : modifiers) key(m, true);
}

// A left click at the screen point x, y.
void click_at(int x, int y) {
  SetCursorPos(x, y);
  INPUT input[2]{};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof input[0]);
}

// The command id of the tool bar's button `index`: its TBBUTTON, fetched
// through memory in the window program's process, where the tool bar
// writes it.
UINT tool_button_id(HANDLE process, HWND tool_bar, int index) {
  void* remote = VirtualAllocEx(process, nullptr, sizeof(TBBUTTON), MEM_COMMIT, PAGE_READWRITE);
  if (!remote) return 0;
  TBBUTTON button{};
  if (SendMessageW(tool_bar, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote)))
    ReadProcessMemory(process, remote, &button, sizeof button, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return static_cast<UINT>(button.idCommand);
}

// The window program's main window once it is shown, with all its parts
// made; null when none is shown in time.
HWND shown_window() {
  HWND window = nullptr;
  wait_for([&] {
    window = FindWindowW(L"UpdaterMainWindow", nullptr);
    return window && IsWindowVisible(window);
  }, "the window shown");
  return window && IsWindowVisible(window) ? window : nullptr;
}

// Starts `command`; false, said why, when it cannot.
bool start(std::wstring command, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return true;
  std::fprintf(stderr, "win32_smoke: cannot start the window program\n");
  return false;
}

struct Smoke {
  std::string folder, prefix;
  bool ok = true;
  void check(bool passed, const char* what) {
    if (!passed) {
      std::fprintf(stderr, "win32_smoke: %s\n", what);
      ok = false;
    }
  }
  void shot(HWND hwnd, const char* step) { screenshot(hwnd, folder + "\\" + prefix + "-" + step + ".png"); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: win32_smoke GUI.exe SIM_OPTIONS FILE.dat OUT_FOLDER [PREFIX]\n");
    return 2;
  }
  const std::wstring gui = argv[1], sim = argv[2], dat = argv[3];
  Smoke smoke{narrow(argv[4]), argc > 5 ? narrow(argv[5]) : "window"};

  // First without a simulated board: no programmer is there, and the window
  // says what to check.
  {
    PROCESS_INFORMATION bare{};
    if (!start(L"\"" + gui + L"\"", bare)) return 1;
    const HWND window = shown_window();
    smoke.check(window != nullptr, "the window did not open");
    smoke.check(wait_for([&] {
                  const HWND hint = child_of_class(child_of_class(window, L"UpdaterPicture"), L"EDIT");
                  return hint && IsWindowVisible(hint);
                }, "the missing programmer hint"),
                "no hint without a programmer");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (window) {
      smoke.shot(window, "0-no-programmer");
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    smoke.check(WaitForSingleObject(bare.hProcess, 30000) == WAIT_OBJECT_0, "the window without a programmer stayed");
    CloseHandle(bare.hThread);
    CloseHandle(bare.hProcess);
  }

  PROCESS_INFORMATION process{};
  if (!start(L"\"" + gui + L"\" \"--sim=" + sim + L"\"", process)) return 1;
  const HWND main = shown_window();
  smoke.check(main != nullptr, "the window did not open");
  if (!main) return 1;
  HWND status = child_of_class(main, STATUSCLASSNAMEW);
  HWND tool_bar = child_of_class(main, TOOLBARCLASSNAMEW);
  HWND log = child_of_class(main, L"EDIT");
  HWND picture = child_of_class(main, L"UpdaterPicture");
  HWND progress = child_of_class(picture, PROGRESS_CLASSW);
  // The tool bar's first button is "Update FPGA Code".
  const UINT update = tool_button_id(process.hProcess, tool_bar, 0);
  smoke.check(update != 0, "no first button on the tool bar");
  SetForegroundWindow(main);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its first paint
  smoke.shot(main, "1-started");

  // File, "Open...", by its shortcut; the file name typed into the dialog.
  press({VK_CONTROL}, 'O');
  HWND dialog = nullptr;
  smoke.check(wait_for([&] {
                dialog = FindWindowW(L"#32770", nullptr);
                return dialog && IsWindowVisible(dialog);
              }, "the open dialog"),
              "the open dialog did not open");
  if (dialog) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    smoke.shot(dialog, "2-open-dialog");
    SetForegroundWindow(dialog);
    SendMessageW(GetDlgItem(dialog, 0x47C) ? GetDlgItem(dialog, 0x47C) : GetDlgItem(dialog, 0x480), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(dat.c_str()));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    smoke.check(wait_for([&] { return !IsWindow(dialog); }, "the dialog closing"), "the open dialog stayed");
  }
  smoke.check(wait_for([&] { return SendMessageW(tool_bar, TB_ISBUTTONENABLED, update, 0) != 0; },
                       "\"Update FPGA Code\" enabled"),
              "choosing the DAT file did not enable \"Update FPGA Code\"");

  // A click on the tool bar's first button, "Update FPGA Code".
  RECT bar;
  GetWindowRect(tool_bar, &bar);
  SetForegroundWindow(main);
  click_at(bar.left + (bar.bottom - bar.top) / 2, (bar.top + bar.bottom) / 2);
  // The pointer off the tool bar, so no tool tip covers the screenshots.
  SetCursorPos(bar.left + (bar.right - bar.left) / 2, bar.bottom + (bar.bottom - bar.top) * 4);
  // The job under way (or, on a fast machine, over already).
  auto position = [&] { return SendMessageW(progress, PBM_GETPOS, 0, 0); };
  const bool ran = wait_for([&] { return IsWindowVisible(progress) && position() > 0; }, "the job running", 30);
  smoke.check(ran, "the job did not start after the click");
  if (ran && position() < 100) smoke.shot(main, "3-job-running");
  smoke.check(wait_for([&] { return text_of(status) == L"Done... Success!"; }, "the job's success", 120),
              "the job did not end with \"Done... Success!\"");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  smoke.shot(main, "4-done");
  const std::string log_text = narrow(text_of(log));
  if (std::FILE* f = std::fopen((smoke.folder + "\\" + smoke.prefix + "-log.txt").c_str(), "wb")) {
    std::fputs(log_text.c_str(), f);
    std::fclose(f);
  }
  smoke.check(log_text.find("Single Key Device Detected...") != std::string::npos, "the log holds not the job's lines");

  // Help, "About...", from the menu by its access keys; a click closes it.
  SetForegroundWindow(main);
  press({VK_MENU}, 'H');
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  press({}, 'A');
  HWND about = nullptr;
  smoke.check(wait_for([&] { return (about = FindWindowW(L"UpdaterAboutBox", nullptr)) != nullptr; }, "the About box"),
              "the About box did not open");
  if (about) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    smoke.shot(about, "5-about");
    RECT r;
    GetWindowRect(about, &r);
    click_at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    smoke.check(wait_for([&] { return !IsWindow(about); }, "the About box closing"), "a click left the About box");
  }

  PostMessageW(main, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  smoke.check(ended && code == 0, "the window program did not end with status 0");
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("win32_smoke: %s\n", smoke.ok ? "every step passed" : "FAILED");
  return smoke.ok ? 0 : 1;
}
