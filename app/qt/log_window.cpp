#include "app/qt/log_window.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "app/qt/log_view.h"
#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

namespace {

constexpr int kStartWidth = 640, kStartHeight = 400;

}  // namespace

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Window), view_(new QPlainTextEdit(this)) {
  setWindowTitle(to_qstring(window::log_window_title()));
  setObjectName("log_window");
  view_->setObjectName("log_window_text");
  view_->setReadOnly(true);
  view_->setUndoRedoEnabled(false);
  view_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  resize(kStartWidth, kStartHeight);
}

void LogWindow::show_text(const std::string& model_text) {
  const std::optional<window::LogEdit> edit = window::log_edit(shown_, model_text);
  if (!edit) return;
  QScrollBar* bar = view_->verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  // An edit cursor of its own: the reader's cursor and selection stay.
  QTextCursor cursor(view_->document()->findBlockByNumber(edit->first_line));
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.insertText(log_display_text(std::string_view(model_text).substr(edit->tail_start)));
  shown_ = model_text;
  if (following) bar->setValue(bar->maximum());
}

}  // namespace updater::qt
