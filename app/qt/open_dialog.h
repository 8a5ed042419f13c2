#pragma once
// File, "&Open...": one dialog for the three kinds of file. The role of the
// chosen file follows the filter entry selected in the dialog, not the name's
// extension, so a file named x.spi chosen under the DAT entry is a DAT file.

#include <QFileDialog>
#include <memory>

namespace updater {
class TMainForm;
}

namespace updater::qt {

std::unique_ptr<QFileDialog> make_open_dialog(const TMainForm& form, QWidget* parent);
// Hands an accepted dialog's file and 1-based filter entry to the form.
void accept_open_dialog(const QFileDialog& dialog, TMainForm& form);

}  // namespace updater::qt
