#pragma once
// What both faces add to the model's pixel layout (MainFormLayout): the
// status bar's height, and the tool bar's, which takes what the picture, log
// and status bar leave of the client area; the chosen file's label; the
// missing programmer hint; how often the device list is polled. Sizes are
// pixels at 96 DPI; the Win32 face scales them with the window's DPI.

#include "app/mainform.h"

namespace updater::window {

struct FaceLayout {
  static constexpr int kStatusHeight = 19;
  static constexpr int kToolBarHeight = MainFormLayout::kClientHeight - MainFormLayout::kPictureHeight -
                                        MainFormLayout::kLogHeight - kStatusHeight;
  static constexpr int kToolBarIcon = 24;
  // The chosen file's label: the next line under the version label, as far
  // below it as that one is below the connection label.
  static constexpr int kFileLabelY =
      MainFormLayout::kVersionY + (MainFormLayout::kVersionY - MainFormLayout::kConnectionY);
  // The missing programmer hint: a box over the lower part of the backdrop,
  // its bottom this far above the progress bar.
  static constexpr int kHintGap = 8;
  // The system may give no hot-plug notice, so the device list is polled.
  static constexpr int kDevicePollMs = 500;
};

}  // namespace updater::window
