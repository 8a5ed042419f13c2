#include "app/qt/log_view.h"

#include <gtest/gtest.h>

#include "qt/qt_printers.h"

#include <QScrollBar>
#include <QTextBlock>
#include <string>

#include "app/mainform.h"
#include "platform/ui.h"
#include "qt/log_sight.h"

namespace updater::qt {
namespace {

// A text that ends in a line break has one more, empty block after it, and that block is included.
std::vector<QString> widget_lines(const LogView& view) {
  std::vector<QString> lines;
  for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) lines.push_back(b.text());
  return lines;
}

std::vector<QString> model_lines(const platform::LogModel& log) {
  std::vector<QString> lines;
  for (const std::string& line : log.lines()) lines.push_back(QString::fromStdString(line));
  return lines;
}

TEST(LogView, FollowsEveryKindOfLogChangeLineByLine) {
  platform::LogModel log;
  LogView view;
  log.changed = [&] { view.show_text(log.text()); };

  log.add_line("abc");
  log.append_to_last_line("def");
  EXPECT_EQ(widget_lines(view), model_lines(log));
  // The text brings its own break and add_line adds another, which gives the empty line after "x"
  // in the expected text.
  log.add_line("x\r\n");
  log.add_line("Sent 10 of 40");
  log.replace_last_line("Sent 40 of 40");
  // A break inside appended text splits the last line: "Sent 40 of 40 done" ends there and "next"
  // becomes the new last line.
  log.append_to_last_line(" done\r\nnext");
  EXPECT_EQ(widget_lines(view), model_lines(log));
  EXPECT_EQ(view.toPlainText(), "abcdef\nx\n\nSent 40 of 40 done\nnext\n");
}

TEST(LogView, IsReadOnlyWithoutWrapAndWithBothScrollBars) {
  LogView view;
  EXPECT_TRUE(view.isReadOnly());
  EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// However tall a font's lines are, the newest line and the one before it
// (a failure's cause) stand wholly in a log that has outgrown the window's
// log area, scrolled to the left after a line wider than the area. Each
// size of the one font at hand stands for another font's line height.
class LogViewLineHeight : public ::testing::TestWithParam<int> {};

TEST_P(LogViewLineHeight, KeepsTheNewestLinesWhollyInView) {
  LogView view;
  QFont font = view.font();
  font.setPixelSize(GetParam());
  view.setFont(font);
  view.resize(MainFormLayout::kClientWidth, MainFormLayout::kLogHeight);
  view.show();
  platform::LogModel log;
  log.changed = [&] { view.show_text(log.text()); };
  for (int row = 0; row < 20; ++row) log.add_line("Programming row " + std::to_string(row));
  // The 150 spaces make this line wider than the view. The short line added next must bring the
  // view back to the left edge.
  log.add_line("CRC verification failed." + std::string(150, ' ') + "Expected CRC = 33AD");
  log.add_line("ERROR: 100");

  const QTextBlock end = view.document()->lastBlock();  // the empty line after the last line break
  ASSERT_EQ(end.previous().text(), "ERROR: 100");
  // Both bars need room to move; otherwise the checks below would pass without any scrolling.
  ASSERT_GT(view.verticalScrollBar()->maximum(), 0) << "the log fits the view";
  ASSERT_GT(view.horizontalScrollBar()->maximum(), 0) << "no line is wider than the view";
  EXPECT_TRUE(testing::wholly_in_view(view, end.previous()));
  EXPECT_TRUE(testing::wholly_in_view(view, end));
  EXPECT_EQ(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->minimum());
}

// Up to the size at which two lines still fit the log area.
INSTANTIATE_TEST_SUITE_P(PixelSizes, LogViewLineHeight, ::testing::Range(8, 23),
                         [](const ::testing::TestParamInfo<int>& param) {
                           // The range leaves out its end, so the names run from 8px to 22px.
                           return std::to_string(param.param) + "px";
                         });

}  // namespace
}  // namespace updater::qt
