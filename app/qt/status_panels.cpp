#include "app/qt/status_panels.h"

#include <QResizeEvent>

#include "app/qt/qt_text.h"

namespace updater::qt {

StatusPanels::StatusPanels(const std::array<int, platform::StatusBarModel::kPanels>& widths, QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(0);
  int x = 0;
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    auto* label = new QLabel(this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(2);
    label->setFixedWidth(widths[i]);
    label->move(x, 0);
    x += widths[i];
    panels_[i] = label;
  }
}

void StatusPanels::resizeEvent(QResizeEvent* event) {
  for (QLabel* label : panels_) label->setFixedHeight(event->size().height());
  QWidget::resizeEvent(event);
}

void StatusPanels::show_model(const platform::StatusBarModel& model) {
  for (std::size_t i = 0; i < panels_.size(); ++i)
    panels_[i]->setText(from_windows1252(model.panel(static_cast<int>(i))));
}

}  // namespace updater::qt
