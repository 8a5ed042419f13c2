#pragma once
// The box the window shows over its backdrop while no programmer is plugged
// in, with window::programmer_hint_text: what to check, and on Linux the udev
// rule that gives the permission to open the programmer, with the command
// that installs it. Its text can be
// selected and copied, and a long path breaks anywhere rather than running
// out of the box.

#include <QTextEdit>
#include <string>

namespace updater::qt {

class ProgrammerHint : public QTextEdit {
 public:
  explicit ProgrammerHint(QWidget* parent);
  // Shows `text` in a box from `left`, `width` wide, whose bottom edge is
  // at `bottom`; the box is as high as its text needs.
  void set_text(const std::string& text, int left, int width, int bottom);
};

}  // namespace updater::qt
