/*
 * Checks two conversions to Qt strings: a file filter split by '|' into dialog entries, and the
 * log's bytes into display text.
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
  // Fields pair up as name and patterns; "Lonely" is a third field with no patterns, so it gives
  // no entry.
  EXPECT_EQ(name_filters("Images|*.a;*.b|Lonely"), QStringList{"Images (*.a *.b)"});
  EXPECT_TRUE(name_filters("").isEmpty());
}

TEST(LogDisplayText, OnlyCrLfBreaksALine) {
  // Each lone CR or LF becomes one space.
  EXPECT_EQ(log_display_text("a\r\nb\rc\nd\r\n"), "a\nb c d\n");
  EXPECT_EQ(log_display_text("end\r"), "end ");
}

// The log's bytes are Windows-1252, not UTF-8.
TEST(LogDisplayText, DecodesTheCodePageOfTheLog) {
  // The literals are split because 'e' and '5' would otherwise extend the hex escapes.
  EXPECT_EQ(log_display_text("Gr\xFC\xDF" "e \x80" "5"), QString::fromUtf8("Grüße €5"));
  EXPECT_EQ(log_display_text("\x81"), QString(QChar(0xFFFD)));
}

}  // namespace
}  // namespace updater::qt
