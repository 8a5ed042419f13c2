#include "app/qt/log_view.h"

#include <QScrollBar>
#include <QTextBlock>

#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
}

void LogView::show_text(const std::string& model_text) {
  const std::optional<window::LogEdit> edit = window::log_edit(shown_, model_text);
  if (!edit) return;
  QTextCursor cursor(document()->findBlockByNumber(edit->first_line));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.insertText(log_display_text(std::string_view(model_text).substr(edit->tail_start)));
  shown_ = model_text;

  // New lines come in at the bottom: keep them in view, scrolled to the left.
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  setTextCursor(end);
  ensureCursorVisible();
  horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
}

}  // namespace updater::qt
