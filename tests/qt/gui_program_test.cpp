// The window program started as a user starts it, with no display at hand:
// --help, --version and a bad command line are answered before Qt starts,
// and Qt's own options still reach Qt.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "support/regex_matchers.h"
#include "support/run_program.h"

namespace updater::qt {
namespace {

using ::testing::HasSubstr;
using updater::testing::MatchesRegex;
using testing::ProgramRun;

// Runs the built usb-updater-gui with `args` and without anything in its
// environment that tells Qt where a display is.
ProgramRun run_gui_program(std::vector<std::string> args) {
  std::vector<std::string> env;
  for (const std::string& entry : testing::current_environment())
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=") &&
        !entry.starts_with("QT_QPA_PLATFORM="))
      env.push_back(entry);
  args.insert(args.begin(), UPDATER_GUI_PROGRAM);
  return testing::run_program(args, env);
}

TEST(GuiProgram, HelpNeedsNoDisplay) {
  const ProgramRun run = run_gui_program({"--help"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Usage: usb-updater-gui [--sim[=OPTIONS]] [QT OPTIONS] [FILE]\n"));
  EXPECT_THAT(run.out, HasSubstr("--version"));
  EXPECT_THAT(run.out, HasSubstr("  -platform NAME, "));
  EXPECT_THAT(run.out, HasSubstr(sim::Board::options_help()));
  EXPECT_EQ(run.err, "");
}

TEST(GuiProgram, VersionNamesTheProgramItsVersionAndItsRevision) {
  const ProgramRun run = run_gui_program({"--version"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_THAT(run.out, MatchesRegex("usb-updater-gui " UPDATER_PROJECT_VERSION
                                    "\ngit revision: ([0-9a-f]+|unknown)\n"));
  EXPECT_EQ(run.err, "");
}

// A bad command line is refused with exit status 2, also when Qt options
// come first: nothing of Qt starts before the whole line is read.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const BadLine& row, std::ostream* os) { *os << row.name; }

class GuiProgramBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(GuiProgramBadLine, IsRefusedWithoutADisplay) {
  const ProgramRun run = run_gui_program(GetParam().args);
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.err, std::string("usb-updater-gui: ") + GetParam().message + "\n");
  EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiProgramBadLine,
    ::testing::Values(BadLine{"unknown_option", {"--bogus"}, "unknown argument '--bogus' (see --help)"},
                      BadLine{"after_qt_option",
                              {"-platform", "offscreen", "-x"},
                              "unknown argument '-x' (see --help)"},
                      BadLine{"qt_option_without_value", {"--sim", "-platform"}, "option -platform needs a value"},
                      BadLine{"bad_board_option",
                              {"--sim=colour=red"},
                              "unknown simulated board option 'colour' (see --help)"},
                      BadLine{"two_files", {"a.dat", "b.dat"}, "one file at a time: 'a.dat' and 'b.dat' (see --help)"},
                      BadLine{"missing_file", {"--sim", "no-such-file.dat"}, "no such file: no-such-file.dat"},
                      BadLine{"folder_as_file", {"--sim", "."}, ". is a directory, not a file"}),
    [](const ::testing::TestParamInfo<BadLine>& param) { return std::string(param.param.name); });

// Qt refuses a platform it has no plugin for, which it can only do if the
// option reached it; the name in the line is the one Qt gave.
TEST(GuiProgram, PassesQtOptionsOnToQt) {
  const ProgramRun run = run_gui_program({"--sim", "-platform", "no_such_platform"});
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_THAT(run.err, MatchesRegex("usb-updater-gui: cannot open the window: there is no Qt platform plugin "
                                    "\"no_such_platform\" \\(available: [^\n]*offscreen[^\n]*\\)\n"));
}

// Without a display the window says so in one line, and how to go on,
// instead of Qt's abort.
TEST(GuiProgram, WithoutADisplaySaysSoInOneLine) {
  const ProgramRun run = run_gui_program({"--sim"});
  EXPECT_EQ(run.exit_status, 2) << run.err;
  EXPECT_EQ(run.err,
            "usb-updater-gui: cannot open the window: no display (DISPLAY is not set); set DISPLAY to a running X "
            "server's display, or run with -platform offscreen to run without a window\n");
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace updater::qt
