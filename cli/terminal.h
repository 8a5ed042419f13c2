#pragma once
// What the output streams are attached to.

namespace updater::cli {

// On a terminal the CLI draws a live last line and a progress bar;
// elsewhere it prints final lines only.
struct Terminal {
  bool out = false;  // the output stream is a terminal
  bool err = false;  // the error stream is a terminal
  int columns = 80;
};

}  // namespace updater::cli
