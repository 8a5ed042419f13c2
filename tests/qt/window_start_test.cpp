// Why the window could not start, in one line, from what Qt said.

#include "app/qt/window_start.h"

#include <gtest/gtest.h>

namespace updater::qt {
namespace {

// Ends the messages of each case below. Its list of available plugins shows up only in the line
// expected for the unknown plugin.
const QString kFatal =
    "This application failed to start because no Qt platform plugin could be initialized. Reinstalling the "
    "application may fix this problem.\n\nAvailable platform plugins are: minimal, offscreen, xcb.\n";

// One row: the messages in the order Qt gave them, the value of DISPLAY, and the whole line
// expected. A null display means the variable is not set.
struct StartCase {
  const char* name;
  QStringList qt_said;
  const char* display;
  std::string line;
};

// Must stay in the namespace of StartCase, where GoogleTest finds it by argument-dependent lookup;
// a failure then shows the row's name.
void PrintTo(const StartCase& row, std::ostream* os) { *os << row.name; }

class WindowStartFailure : public ::testing::TestWithParam<StartCase> {};

TEST_P(WindowStartFailure, SaysWhyInOneLine) {
  EXPECT_EQ(window_start_failure(GetParam().qt_said, GetParam().display), GetParam().line);
}

// The first two rows share the xcb message and differ in the connection message and DISPLAY. The
// third has DISPLAY set to :0, yet the line blames the plugin. Row names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStartFailure,
    ::testing::Values(
        StartCase{"display_not_set",
                  {"could not connect to display ",
                   "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.", kFatal},
                  nullptr,
                  "cannot open the window: no display (DISPLAY is not set); set DISPLAY to a running X server's "
                  "display, or run with -platform offscreen to run without a window"},
        StartCase{"display_unreachable",
                  {"could not connect to display :77",
                   "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.", kFatal},
                  ":77",
                  "cannot open the window: the display DISPLAY=:77 cannot be reached; set DISPLAY to a running X "
                  "server's display, or run with -platform offscreen to run without a window"},
        StartCase{"no_such_plugin",
                  {"Could not find the Qt platform plugin \"vnx\" in \"\"", kFatal},
                  ":0",
                  "cannot open the window: there is no Qt platform plugin \"vnx\" (available: minimal, offscreen, "
                  "xcb)"}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater::qt
