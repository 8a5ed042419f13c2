// The drawn pictures keep their parts inside.

#include "app/qt/artwork.h"

#include <gtest/gtest.h>

#include "app/mainform.h"

namespace updater::qt {
namespace {

// The chip of the About picture, legs and all, stands inside the picture
// with room to spare at every edge: none of it is cut off.
TEST(AboutPicture, TheChipWithItsLegsStandsClearOfEveryEdge) {
  const QSize size(TAboutForm::kClientWidth, TAboutForm::kClientHeight);
  const QRectF body = about_chip_body(size);
  const qreal legs = body.width() / 8;  // at most, as the header says
  const QRectF whole = body.adjusted(-legs, -legs, legs, legs);
  const qreal margin = size.width() * 0.05;
  EXPECT_GE(whole.left(), margin);
  EXPECT_GE(whole.top(), margin);
  EXPECT_LE(whole.right(), size.width() - margin);
  EXPECT_LE(whole.bottom(), size.height() - margin);
  // ... and to the right of the picture's middle, where the text is not.
  EXPECT_GT(whole.left(), size.width() / 2.0);
}

}  // namespace
}  // namespace updater::qt
