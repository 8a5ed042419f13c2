#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

namespace updater::platform {

namespace {

int descriptor(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

void prepare_console() {}

bool is_terminal(StandardStream stream) { return isatty(descriptor(stream)) != 0; }

bool console_of_its_own() { return false; }

int terminal_columns() {
  // Standard error comes first, so the width is still found when standard output goes to a pipe or
  // file. A reported width of 0 counts as unknown.
  for (const StandardStream stream : {StandardStream::Error, StandardStream::Output}) {
    winsize size{};
    if (ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  }
  return 80;
}

std::string shell_word(const std::string& word) {
  const auto safe = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("%+,-./:=@_").find(c) != std::string_view::npos;
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), safe)) return word;
  std::string quoted = "\"";
  for (const char c : word) {
    // A POSIX shell still interprets these four inside double quotes: a$b becomes "a\$b". An empty
    // word also gets here and becomes "".
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace updater::platform
