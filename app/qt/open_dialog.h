#pragma once
// File, "&Open...": one dialog for the three kinds of file. The role of the
// chosen file follows the filter entry selected in the dialog, not the name's
// extension, so a file named x.spi chosen under the DAT entry is a DAT file.

#include <QFileDialog>
#include <QString>
#include <memory>
#include <optional>

namespace updater {
class TMainForm;
}

namespace updater::qt {

struct ChosenFile {
  QString path;
  int filter_index = 0;  // 1 DAT, 2 SPI, 3 UPD
};

std::unique_ptr<QFileDialog> make_open_dialog(const TMainForm& form, QWidget* parent);
// Hands an accepted dialog's file and 1-based filter entry to the form;
// the file, when the form took it.
std::optional<ChosenFile> accept_open_dialog(const QFileDialog& dialog, TMainForm& form);
// What the window's file label shows for a chosen file
// (window::chosen_file_text): "DAT file: top.dat".
QString chosen_file_text(const ChosenFile& file);

}  // namespace updater::qt
