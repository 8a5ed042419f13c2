#pragma once
// The status bar's two fixed-width panels, side by side from the left. The
// second one runs past the window's right edge and is cut there, as a panel
// of fixed width in a narrow window is; it never widens the window.
//
// The panels fill the whole height of the bar: QStatusBar's own layout keeps
// a few pixels above and below the widgets it holds, which at the window's
// fixed bar height leaves too little for a line of text (descenders were
// cut). So the panels are a plain child of the bar, sized to it, and step
// aside while the bar shows a temporary message (a menu item's status tip).

#include <QLabel>
#include <QStatusBar>
#include <QWidget>
#include <array>

#include "platform/ui.h"

namespace updater::qt {

class StatusPanels : public QWidget {
 public:
  // Builds the panels over the whole of `bar`.
  StatusPanels(const std::array<int, platform::StatusBarModel::kPanels>& widths, QStatusBar* bar);
  void show_model(const platform::StatusBarModel& model);
  QLabel* panel(int i) const { return panels_[static_cast<std::size_t>(i)]; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<QLabel*, platform::StatusBarModel::kPanels> panels_{};
};

}  // namespace updater::qt
