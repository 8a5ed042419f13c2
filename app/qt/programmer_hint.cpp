/*
 * Words the advice for a missing programmer and lays it out in a read-only box that grows upward
 * from a given bottom edge. Outside Windows the advice depends on the udev rule: not found,
 * installed, or found but not installed. The constructor sets the wrapping and margin on which the
 * height measured in set_text depends.
 */
#include "app/qt/programmer_hint.h"

#include <QTextDocument>
#include <cmath>

#include "app/mainform.h"
#include "app/qt/qt_text.h"

namespace updater::qt {

namespace {

constexpr int kMargin = 4;

}  // namespace

std::string programmer_hint_text(const std::optional<platform::UdevRule>& rule) {
#ifdef _WIN32
  (void)rule;
  return std::string("No programmer connected: ") + kMissingProgrammerHint + ".";
#else
  const std::string plugged_in = "No programmer connected: check that it is plugged in (product ID 0xBEEF or 0xDEAD).";
  if (!rule)
    return plugged_in + " If it is, you may lack the permission to open it: install the udev rule " +
           platform::kUdevRuleName + " (in the udev folder of the sources) into " + platform::kUdevLocalRules + ".";
  if (rule->installed)
    return plugged_in + " Its udev rule is installed (" + rule->path +
           "); a programmer plugged in before that needs plugging in again.";
  return plugged_in + " If it is, you may lack the permission to open it; install its udev rule with:\n" +
         platform::udev_install_command(rule->path);
#endif
}

ProgrammerHint::ProgrammerHint(QWidget* parent) : QTextEdit(parent) {
  setObjectName("programmer_hint");
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // The box's width is fixed by the window's layout; its text wraps to it
  // whatever size the widget has before it is first shown.
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setFrameStyle(QFrame::NoFrame);
  setStyleSheet("QTextEdit { background: rgba(255, 253, 225, 235); border: 1px solid rgb(176, 160, 96); }");
  document()->setDocumentMargin(kMargin);
}

void ProgrammerHint::set_text(const std::string& text, int left, int width, int bottom) {
  setPlainText(to_qstring(text));
  ensurePolished();  // the style sheet's border decides the frame's width
  const int frame = frameWidth();
  // The wrap width must be set before the height is read, since the document's height follows from
  // its line breaks. The frame takes its width on both sides: width 300 with a frame of 1 wraps at
  // 298.
  setLineWrapColumnOrWidth(width - 2 * frame);
  const int height = static_cast<int>(std::ceil(document()->size().height())) + 2 * frame;
  // The bottom row belongs to the box, hence the + 1: bottom 99 and height 40 give top 60,
  // covering rows 60 to 99.
  setGeometry(left, bottom - height + 1, width, height);
}

}  // namespace updater::qt
