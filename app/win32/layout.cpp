#include "app/win32/layout.h"

#include "app/window/window_layout.h"

namespace updater::win32 {

int scaled(int pixels, UINT dpi) { return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDefaultDpi)); }

WindowLayout window_layout(UINT dpi) {
  using L = MainFormLayout;
  using F = window::FaceLayout;
  auto s = [dpi](int px) { return scaled(px, dpi); };
  auto rect = [&](int x, int y, int w, int h) { return RECT{s(x), s(y), s(x + w), s(y + h)}; };
  WindowLayout l;
  l.dpi = dpi;
  l.client = {s(L::kClientWidth), s(L::kClientHeight)};
  l.tool_bar = rect(0, 0, L::kClientWidth, F::kToolBarHeight);
  l.picture = rect(0, F::kToolBarHeight, L::kPictureWidth, L::kPictureHeight);
  l.progress = rect(L::kProgressX, L::kProgressY, L::kProgressWidth, L::kProgressHeight);
  l.log = rect(0, F::kToolBarHeight + L::kPictureHeight, L::kClientWidth, L::kLogHeight);
  l.status = rect(0, L::kClientHeight - F::kStatusHeight, L::kClientWidth, F::kStatusHeight);
  l.connection = {s(L::kConnectionX), s(L::kConnectionY - F::kToolBarHeight)};
  l.version = {s(L::kVersionX), s(L::kVersionY - F::kToolBarHeight)};
  l.file = {s(L::kVersionX), s(F::kFileLabelY - F::kToolBarHeight)};
  l.label_width = s(L::kPictureWidth - 2 * L::kVersionX);
  l.hint_left = s(L::kProgressX);
  l.hint_width = s(L::kProgressWidth);
  l.hint_bottom = s(L::kProgressY - F::kHintGap);
  l.tool_bar_icon = s(F::kToolBarIcon);
  l.status_panels[0] = s(L::kStatusPanel0);
  l.status_panels[1] = s(L::kStatusPanel0 + L::kStatusPanel1);
  l.font_px = s(L::kFontPx);
  return l;
}

}  // namespace updater::win32
