#include "app/qt/status_panels.h"

#include <QEvent>
#include <QResizeEvent>

#include "app/qt/qt_text.h"
#include "app/window/window_texts.h"

namespace updater::qt {

StatusPanels::StatusPanels(const std::array<int, platform::StatusBarModel::kPanels>& widths, QStatusBar* bar)
    : QWidget(bar) {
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
  setGeometry(bar->rect());
  bar->installEventFilter(this);
  // The signal carries an empty string when the temporary message goes away, which brings the
  // panels back.
  connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) { setVisible(message.isEmpty()); });
}

bool StatusPanels::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize)
    resize(static_cast<QResizeEvent*>(event)->size());
  // The base class returns false, so the bar still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void StatusPanels::resizeEvent(QResizeEvent* event) {
  for (QLabel* label : panels_) label->setFixedHeight(event->size().height());
  QWidget::resizeEvent(event);
}

void StatusPanels::show_model(const platform::StatusBarModel& model) {
  for (std::size_t i = 0; i < panels_.size(); ++i) {
    const std::string& text = model.panel(static_cast<int>(i));
    panels_[i]->setText(from_windows1252(text));
    // A panel of fixed width cuts a long text; its tip shows all of it.
    panels_[i]->setToolTip(from_windows1252(window::status_tool_tip(text)));
  }
}

}  // namespace updater::qt
