#pragma once
// The status bar's two fixed-width panels, side by side from the left. The
// second one runs past the window's right edge and is cut there, as a panel
// of fixed width in a narrow window is; it never widens the window.

#include <QLabel>
#include <QWidget>
#include <array>

#include "platform/ui.h"

namespace updater::qt {

class StatusPanels : public QWidget {
 public:
  StatusPanels(const std::array<int, platform::StatusBarModel::kPanels>& widths, QWidget* parent = nullptr);
  void show_model(const platform::StatusBarModel& model);
  QLabel* panel(int i) const { return panels_[static_cast<std::size_t>(i)]; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<QLabel*, platform::StatusBarModel::kPanels> panels_{};
};

}  // namespace updater::qt
