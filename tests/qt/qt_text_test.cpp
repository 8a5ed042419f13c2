/*
 * Checks how filter lists, hints and log bytes become text for Qt; the tests share no state and
 * need no window.
 */
#include "app/qt/qt_text.h"

#include <gtest/gtest.h>

#include "qt/qt_printers.h"

#include "app/mainform.h"

namespace updater::qt {
namespace {

TEST(NameFilters, TurnsTheOpenFilterIntoOneQtEntryPerPair) {
  EXPECT_EQ(name_filters(kOpenFilter), (QStringList{"FPGA Updates (DAT Files) (*.dat)",
                                                    "Flash Updates (SPI Files) (*.spi)",
                                                    "Programmer Updates (*.upd)"}));
}

TEST(NameFilters, SeparatesSeveralPatternsWithSpacesAndDropsAnUnpairedName) {
  // Lonely has no pattern after it, so two bars still give one entry.
  EXPECT_EQ(name_filters("Images|*.a;*.b|Lonely"), QStringList{"Images (*.a *.b)"});
  EXPECT_TRUE(name_filters("").isEmpty());
}

TEST(SplitHint, ShortPartBeforeTheBarLongPartAfterIt) {
  const HintParts open = split_hint("Open|Opens an existing file");
  EXPECT_EQ(open.short_hint, "Open");
  EXPECT_EQ(open.long_hint, "Opens an existing file");
}

TEST(SplitHint, AHintWithoutBarIsBothParts) {
  const HintParts url = split_hint("Browse URL");
  EXPECT_EQ(url.short_hint, "Browse URL");
  EXPECT_EQ(url.long_hint, "Browse URL");
}

TEST(LogDisplayText, OnlyCrLfBreaksALine) {
  // A CR or LF on its own becomes a space; only the pair becomes a newline.
  EXPECT_EQ(log_display_text("a\r\nb\rc\nd\r\n"), "a\nb c d\n");
  EXPECT_EQ(log_display_text("end\r"), "end ");
}

// The log's bytes are Windows-1252, not UTF-8.
TEST(LogDisplayText, DecodesTheCodePageOfTheLog) {
  // The literal is split because a hex escape would swallow the e or 5 after it as further digits.
  EXPECT_EQ(log_display_text("Gr\xFC\xDF" "e \x80" "5"), QString::fromUtf8("Grüße €5"));
  // Windows-1252 assigns no character to 0x81, so the replacement character is expected.
  EXPECT_EQ(log_display_text("\x81"), QString(QChar(0xFFFD)));
}

}  // namespace
}  // namespace updater::qt
