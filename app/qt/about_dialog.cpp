#include "app/qt/about_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QScreen>

#include "app/mainform.h"
#include "app/qt/artwork.h"
#include "app/qt/qt_text.h"

namespace updater::qt {

AboutDialog::AboutDialog(TAboutForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), form_(form) {
  setWindowTitle(to_qstring(form_.caption));
  setFixedSize(TAboutForm::kClientWidth, TAboutForm::kClientHeight);
  auto* image = new QLabel(this);
  image->setGeometry(rect());
  image->setPixmap(about_picture(size()));
  image->installEventFilter(this);
  picture_ = image;
  // The model's box closes on a picture click; closing the window any other
  // way ends the modal loop just the same.
  connect(this, &QDialog::finished, this, [this] { form_.visible = false; });
}

void AboutDialog::show_modal() {
  form_.ShowModal();
  if (const QScreen* screen = this->screen()) move(screen->availableGeometry().center() - rect().center());
  exec();
}

bool AboutDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == picture_ && event->type() == QEvent::MouseButtonRelease) {
    form_.Image1Click();
    accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace updater::qt
