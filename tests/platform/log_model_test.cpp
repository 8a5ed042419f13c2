/*
 * Checks the text rules of the log window's model and when the progress bar shows. Each log case
 * replays a script of add, append and replace steps on an empty model and compares the resulting
 * lines, including the empty one that follows a final line break.
 */
#include <gtest/gtest.h>

#include "platform/ui.h"

namespace updater::platform {
namespace {

// One step of a log script: 'p' printf (add line), 'l' printf_, 'r' replace
// last line.
struct Step {
  char op;
  const char* text;
};

struct LogCase {
  const char* name;
  std::vector<Step> steps;
  // A trailing "" means the text ends in a line break; without it the last line is still open.
  std::vector<std::string> shown;  // lines as the window shows them
};

// GoogleTest finds this by argument lookup and prints the case name instead of raw bytes.
void PrintTo(const LogCase& row, std::ostream* os) { *os << row.name; }

class LogRules : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogRules, ShowsLinesAsAConsoleWould) {
  LogModel log;
  for (const Step& s : GetParam().steps) {
    if (s.op == 'p') log.add_line(s.text);
    if (s.op == 'l') log.append_to_last_line(s.text);
    if (s.op == 'r') log.replace_last_line(s.text);
  }
  EXPECT_EQ(log.lines(), GetParam().shown);
}

// In continue_with_crlf_starts_new_line, "a" and then "x\r\n" give "ax" and an empty line, which
// "y" fills. In continue_on_empty_log_then_print, "abc" is left open, so adding "d" breaks the
// line before it and leaves none after.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogRules,
    ::testing::Values(
        LogCase{"print_then_continue", {{'p', "abc"}, {'l', "def"}}, {"abcdef", ""}},
        LogCase{"continue_with_crlf_starts_new_line",
                {{'p', "a"}, {'l', "x\r\n"}, {'l', "y"}},
                {"ax", "y", ""}},
        LogCase{"print_with_crlf_leaves_empty_line", {{'p', "x\r\n"}, {'p', "y"}}, {"x", "", "y", ""}},
        LogCase{"continue_on_empty_log_then_print", {{'l', "abc"}, {'p', "d"}}, {"abc", "d"}},
        LogCase{"engine_text_with_leading_crlf",
                {{'p', "start"}, {'p', "\r\nIDCODE: "}, {'l', "23261CF"}},
                {"start", "", "IDCODE: 23261CF", ""}},
        LogCase{"replace_keeps_the_line_break",
                {{'p', "Erasing device"}, {'p', "Initializing"}, {'r', "Page 0 of 64 done"}, {'r', "Page 1 of 64 done"}},
                {"Erasing device", "Page 1 of 64 done", ""}},
        LogCase{"replace_on_empty_log", {{'r', "x"}}, {"x"}},
        LogCase{"only_crlf_pairs_break_lines", {{'p', "a\rb\nc"}}, {"a\rb\nc", ""}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LogModel, LastLineIgnoresTheEmptyRemainder) {
  LogModel log;
  EXPECT_EQ(log.last_line(), "");
  log.add_line("one");
  log.add_line("two");
  EXPECT_EQ(log.last_line(), "two");
}

// Position 0 already counts as a report, and reaching 100 does not hide the bar.
TEST(ProgressBar, HiddenUntilFirstReportThenStaysVisible) {
  ProgressBarModel pb;
  EXPECT_FALSE(pb.visible());
  pb.set_position(0);
  EXPECT_TRUE(pb.visible());
  pb.set_position(100);
  EXPECT_TRUE(pb.visible());
  EXPECT_EQ(pb.position(), 100);
}

}  // namespace
}  // namespace updater::platform
