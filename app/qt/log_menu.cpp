/*
 * Gives a log view its context menu and writes the log to a file. A right click builds a new menu,
 * whose items act on the view or call the functions handed to the constructor. Saving takes its
 * text from `log_text_` rather than from the view, and save_log reports failure through its result
 * and `error`, which save_as turns into a message box.
 */
#include "app/qt/log_menu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

namespace updater::qt {

namespace {

constexpr const char* kLogFileName = "usb-updater-log.txt";

}  // namespace

bool save_log(const QString& path, const QString& text, QString& error) {
  const QByteArray bytes = text.toUtf8();
  const QFileInfo info(path);
  if (info.isDir()) {
    error = "it is a folder";
    return false;
  }
  // A regular file (or none yet): QSaveFile writes beside it and renames at
  // the end, so a failed save leaves an older file as it was. Anything else
  // (a pipe, a device) is written as it is, never replaced.
  if (!info.exists() || info.isFile()) {
    QSaveFile file(path);
    // Without a commit the destructor drops the temporary file, so a short write leaves the target
    // alone.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size() && file.commit())
      return true;
    error = file.errorString();
    return false;
  }
  QFile file(path);
  // The flush brings out errors of data that is still buffered, which closing the file would hide.
  if (file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(bytes) == bytes.size() && file.flush())
    return true;
  error = file.errorString();
  return false;
}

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
  QAction* copy = add("Copy", [this] { view_.copy(); });
  copy->setShortcut(QKeySequence::Copy);
  // Correct for the moment of the click, since the menu is not kept between uses.
  copy->setEnabled(view_.textCursor().hasSelection());
  add("Select All", [this] { view_.selectAll(); })->setShortcut(QKeySequence::SelectAll);
  menu->addSeparator();
  add("Save Log As...", [this] { save_as(); });
  if (open_window_) add("Open Log Window", [this] { open_window_(); });
  return menu;
}

void LogMenu::save_as() {
  const QString folder = last_folder_.isEmpty() ? QDir::homePath() : last_folder_;
  QFileDialog dialog(view_.window(), "Save Log As", QDir(folder).filePath(kLogFileName),
                     "Text files (*.txt);;All files (*)");
  dialog.setObjectName("save_log_dialog");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().front();
  // Remembered before the write, so the next dialog opens in this folder even if saving fails.
  last_folder_ = QFileInfo(path).absolutePath();
  QString error;
  // The text is fetched after the dialog has closed, so lines logged while it was open are saved
  // too.
  if (!save_log(path, log_text_(), error))
    QMessageBox::warning(view_.window(), QCoreApplication::applicationName(),
                         "The log could not be saved to " + QDir::toNativeSeparators(path) + ":\n\n" + error);
}

}  // namespace updater::qt
