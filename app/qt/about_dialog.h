#pragma once
// The About box: one picture filling the dialog; a click on it closes it.

#include <QDialog>

namespace updater {
class TAboutForm;
}

namespace updater::qt {

class AboutDialog : public QDialog {
 public:
  AboutDialog(TAboutForm& form, QWidget* parent = nullptr);
  // Shows the box modally until the picture is clicked (or the box closed).
  void show_modal();
  QWidget* picture() const { return picture_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TAboutForm& form_;
  QWidget* picture_;
};

}  // namespace updater::qt
