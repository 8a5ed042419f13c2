#include "app/qt/open_dialog.h"

#include "app/mainform.h"
#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

std::unique_ptr<QFileDialog> make_open_dialog(const TMainForm& form, QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, "Open", to_qstring(form.open_dialog_folder));
  // Qt's own dialog: the platform's may not report which filter was chosen.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilters(name_filters(kOpenFilter));
  // File names are case-sensitive here; the files carry lower-case suffixes.
  dialog->setDefaultSuffix(to_qstring(kOpenDefaultExt).toLower());
  return dialog;
}

std::optional<ChosenFile> accept_open_dialog(const QFileDialog& dialog, TMainForm& form) {
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  const ChosenFile file{files.front(),
                        static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1};
  if (!form.fodAccept(file.path.toStdString(), static_cast<OpenFilter>(file.filter_index))) return std::nullopt;
  return file;
}

QString chosen_file_text(const ChosenFile& file) {
  return to_qstring(window::chosen_file_text(file.path.toStdString(), file.filter_index));
}

}  // namespace updater::qt
