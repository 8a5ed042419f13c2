// The window program for Windows: usb-updater-gui.exe [--sim[=OPTIONS]] [FILE]

#include <windows.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/console.h"
#include "app/win32/gdiplus_canvas.h"
#include "app/win32/main_window.h"
#include "app/win32/win32_text.h"
#include "app/window/window_options.h"
#include "app/window/window_session.h"
#include "platform/file_path.h"
#include "platform/version.h"
#include "platform/wide_text.h"

namespace {

using namespace updater;

// The window takes no toolkit options of its own.
const window::WindowFace kWin32Face{};

int fail(const win32::Console& console, const std::string& program, const std::string& error, int status) {
  console.write(program + ": " + error + "\n", true);
  return status;
}

int run(const std::vector<std::string>& args, int show) {
  const std::string program = "usb-updater-gui";
  // Everything the window does not need comes first, so --help, --version
  // and a bad command line answer in the console they were typed in.
  const std::vector<std::string> given(args.begin() + 1, args.end());
  Result<window::WindowOptions> parsed = window::parse_window_arguments(given, kWin32Face);
  if (!parsed || parsed->help || parsed->version) {
    const win32::Console console;
    if (!parsed) return fail(console, program, parsed.cause(), 2);
    console.write(parsed->help ? window::window_usage(program, kWin32Face) : platform::version_text(program), false);
    return 0;
  }
  window::WindowOptions& options = *parsed;
  // The file to choose at start, as the open dialog would hand it over: one
  // that exists, named in full.
  if (options.file) {
    std::error_code ec;
    const std::filesystem::path file = platform::file_path(*options.file);
    if (std::filesystem::is_directory(file, ec))
      return fail(win32::Console(), program, *options.file + " is a directory, not a file", 2);
    if (!std::filesystem::exists(file, ec)) return fail(win32::Console(), program, "no such file: " + *options.file, 2);
    options.file = platform::utf8_path(std::filesystem::absolute(file, ec).lexically_normal());
  }
  Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
  if (!created) return fail(win32::Console(), program, created.cause(), 2);
  const std::unique_ptr<window::WindowSession> session = std::move(*created);

  int result = 0;
  {
    const win32::GdiplusSession gdiplus;
    win32::MainWindow window(session->app());
    ShowWindow(window.hwnd(), show);
    window.start(platform::program_folder());
    if (options.file) window.open_start_file(*options.file);
    UpdateWindow(window.hwnd());
    result = win32::run_message_loop(window);
  }
  if (const Status saved = session->save_board(); !saved)
    return fail(win32::Console(), program, saved.cause(), 1);
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  // The arguments in UTF-8 whatever the system's code page.
  platform::Utf8Arguments args(__argc, __wargv);
  std::vector<std::string> list(args.argv(), args.argv() + args.argc());
  if (list.empty()) list.emplace_back("usb-updater-gui");
  try {
    return run(list, show);
  } catch (const std::exception& e) {
    // An error that escapes the message loop is shown, and the program
    // ends as a failure.
    MessageBoxW(nullptr, win32::wide(e.what()).c_str(), win32::wide(kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
    return 1;
  }
}
