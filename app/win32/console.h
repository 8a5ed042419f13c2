#pragma once
// Where the window program's own texts go (--help, --version, a bad
// command line): a Windows program with a window has no console of its own,
// so it writes to the console it was started from, or to the file or pipe
// its output was sent to. Started from Explorer it has neither, and says it
// in a message box instead.

#include <string>

namespace updater::win32 {

class Console {
 public:
  // Finds where standard output and error go, attaching to the console of
  // the program that started this one when they go nowhere.
  Console();
  // Writes `text` (UTF-8) to standard output, or to standard error for an
  // error; in a message box when neither goes anywhere.
  void write(const std::string& text, bool error) const;

 private:
  bool has_output_ = false;
};

}  // namespace updater::win32
