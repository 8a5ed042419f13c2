#pragma once
// What the user sees of the log: whether a line stands wholly inside the
// log's viewport, from its first character to its last. It reads where the
// widget draws the text, so it holds for any font.

#include <gtest/gtest.h>

#include <QRect>
#include <QTextBlock>
#include <QTextCursor>

#include "app/qt/log_view.h"
#include "qt/qt_printers.h"

namespace updater::qt::testing {

// From the cursor before the line's first character to the one after its
// last: the line's height and the width of its text.
inline QRect line_rect(const LogView& view, const QTextBlock& line) {
  QTextCursor cursor(line);
  const QRect start = view.cursorRect(cursor);
  cursor.movePosition(QTextCursor::EndOfBlock);
  return start.united(view.cursorRect(cursor));
}

inline ::testing::AssertionResult wholly_in_view(const LogView& view, const QTextBlock& line) {
  const QRect shown = view.viewport()->rect();
  const QRect text = line_rect(view, line);
  if (shown.contains(text)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the line '" << line.text().toStdString() << "' at "
                                       << ::testing::PrintToString(text) << " is not wholly in the view "
                                       << ::testing::PrintToString(shown);
}

}  // namespace updater::qt::testing
