#include "app/qt/log_view.h"

#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>

#include "app/qt/qt_text.h"

namespace updater::qt {

namespace {

constexpr std::string_view kCrLf = "\r\n";

int count_line_breaks(std::string_view text) {
  int count = 0;
  for (std::size_t pos = text.find(kCrLf); pos != std::string_view::npos; pos = text.find(kCrLf, pos + 2))
    ++count;
  return count;
}

}  // namespace

std::optional<LogEdit> log_edit(std::string_view shown, std::string_view now) {
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(std::min(shown.size(), now.size())),
                    now.begin())
          .first -
      shown.begin());
  if (common == shown.size() && common == now.size()) return std::nullopt;
  // Start at the line that holds the first difference: after the last line
  // break that lies wholly inside the common part.
  std::size_t line_start = 0;
  if (common >= 2) {
    const std::size_t crlf = shown.rfind(kCrLf, common - 2);
    if (crlf != std::string_view::npos) line_start = crlf + 2;
  }
  return LogEdit{count_line_breaks(shown.substr(0, line_start)), line_start};
}

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUndoRedoEnabled(false);
}

void LogView::show_text(const std::string& model_text) {
  const std::optional<LogEdit> edit = log_edit(shown_, model_text);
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
