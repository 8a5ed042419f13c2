#include "app/win32/console.h"

#include <windows.h>

#include <cstdio>

#include "app/mainform.h"
#include "app/win32/win32_text.h"
#include "platform/terminal.h"

namespace updater::win32 {

namespace {

bool goes_somewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

Console::Console() {
  // Output sent to a file or a pipe, or a console given to this program,
  // is there already; otherwise the starting program's console, if any.
  has_output_ = goes_somewhere(STD_OUTPUT_HANDLE) && goes_somewhere(STD_ERROR_HANDLE);
  if (!has_output_ && AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!goes_somewhere(STD_OUTPUT_HANDLE)) std::freopen("CONOUT$", "w", stdout);
    if (!goes_somewhere(STD_ERROR_HANDLE)) std::freopen("CONOUT$", "w", stderr);
    has_output_ = true;
  }
  if (has_output_) platform::prepare_console();
}

void Console::write(const std::string& text, bool error) const {
  if (!has_output_) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(kApplicationTitle).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    return;
  }
  std::FILE* stream = error ? stderr : stdout;
  std::fputs(text.c_str(), stream);
  std::fflush(stream);
}

}  // namespace updater::win32
