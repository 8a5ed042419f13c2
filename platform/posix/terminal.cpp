#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <initializer_list>

namespace updater::platform {

namespace {

int descriptor(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

void prepare_console() {}

bool is_terminal(StandardStream stream) { return isatty(descriptor(stream)) != 0; }

int terminal_columns() {
  for (const StandardStream stream : {StandardStream::Error, StandardStream::Output}) {
    winsize size{};
    if (ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  }
  return 80;
}

}  // namespace updater::platform
