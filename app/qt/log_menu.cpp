#include "app/qt/log_menu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

// The view becomes the parent and deletes this object, so `view_` stays valid and callers may
// create a LogMenu with plain new.
LogMenu::LogMenu(QPlainTextEdit& view, std::function<QString()> log_text, std::function<void()> open_window)
    : QObject(&view), view_(view), log_text_(std::move(log_text)), open_window_(std::move(open_window)) {
  view_.setContextMenuPolicy(Qt::CustomContextMenu);
  connect(&view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const std::unique_ptr<QMenu> menu = make_menu();
    // A scroll area reports the position relative to its viewport, so the viewport has to map it.
    menu->exec(view_.viewport()->mapToGlobal(at));
  });
}

std::unique_ptr<QMenu> LogMenu::make_menu() {
  auto menu = std::make_unique<QMenu>(&view_);
  auto add = [&](const QString& caption, auto&& handler) {
    QAction* action = menu->addAction(caption);
    connect(action, &QAction::triggered, this, std::forward<decltype(handler)>(handler));
    return action;
  };
  QAction* copy = add(window::kLogCopy, [this] { view_.copy(); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(view_.textCursor().hasSelection());
  add(window::kLogSelectAll, [this] { view_.selectAll(); })->setShortcut(QKeySequence::SelectAll);
  menu->addSeparator();
  add(window::kLogSaveAs, [this] { save_as(); });
  if (open_window_) add(window::kLogOpenWindow, [this] { open_window_(); });
  return menu;
}

void LogMenu::save_as() {
  const QString folder = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
  QFileDialog dialog(view_.window(), window::kLogSaveTitle, QDir(folder).filePath(window::kLogFileName),
                     name_filters(window::kLogFileFilter).join(";;"));
  dialog.setObjectName("save_log_dialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(window::kLogFileExt);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  last_folder_ = QFileInfo(path).absolutePath();
  if (const Status saved = window::save_log(path.toStdString(), log_text_().toStdString()); !saved)
    QMessageBox::warning(view_.window(), QCoreApplication::applicationName(),
                         to_qstring(window::log_save_failure(QDir::toNativeSeparators(path).toStdString(), saved.cause())));
}

}  // namespace updater::qt
