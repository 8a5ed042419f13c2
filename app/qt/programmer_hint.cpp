#include "app/qt/programmer_hint.h"

#include <QTextDocument>
#include <cmath>

#include "app/qt/qt_text.h"

namespace updater::qt {

namespace {

constexpr int kMargin = 4;

}  // namespace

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
