#include "platform/terminal.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace updater::platform {

namespace {

HANDLE handle_of(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// True when the handle is a console that reads escape sequences, switched on
// here when it can be.
bool reads_escape_sequences(HANDLE handle) {
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

void prepare_console() {
  // The text is UTF-8; the console's own code page would show it as
  // something else. Files and pipes get the bytes as they are.
  SetConsoleOutputCP(CP_UTF8);
  reads_escape_sequences(handle_of(StandardStream::Output));
  reads_escape_sequences(handle_of(StandardStream::Error));
}

bool is_terminal(StandardStream stream) { return reads_escape_sequences(handle_of(stream)); }

bool console_of_its_own() {
  // A console opened for this program alone lists just it; one of a command
  // prompt lists the prompt too.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

int terminal_columns() {
  for (const StandardStream stream : {StandardStream::Error, StandardStream::Output}) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(handle_of(stream), &info)) {
      const int columns = info.srWindow.Right - info.srWindow.Left + 1;
      if (columns > 0) return columns;
    }
  }
  return 80;
}

std::string shell_word(const std::string& word) {
  const auto safe = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("%+,-./:=@_\\").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), safe)) return word;
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace updater::platform
