// The window program's command line: its own options, and Qt's options kept
// in order, each with its value, for the QApplication.

#include <gtest/gtest.h>

#include "app/qt/qt_options.h"

namespace updater::qt {
namespace {

// Each row gives the arguments after the program name and the options they must parse to. The name
// becomes part of the test's name, so it has to be unique and hold only letters, digits and
// underscores.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  // No value means that --sim was not given; an empty string means that it was given without board
  // options.
  std::optional<std::string> sim;
  bool help;
  bool version;
  std::vector<std::string> toolkit_args;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is printed by its name.
void PrintTo(const ArgumentsCase& row, std::ostream* os) { *os << row.name; }

class GuiArguments : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(GuiArguments, SplitsOwnOptionsFromQts) {
  const ArgumentsCase& c = GetParam();
  const Result<window::WindowOptions> parsed = window::parse_window_arguments(c.args, qt_face());
  // Stops here on a refused line, because the result is dereferenced next.
  ASSERT_TRUE(parsed) << parsed.cause();
  const window::WindowOptions& options = *parsed;
  EXPECT_EQ(options.sim, c.sim);
  EXPECT_EQ(options.help, c.help);
  EXPECT_EQ(options.version, c.version);
  // Compares order as well as content: in the two_dashes_and_flags row --version is taken out, and
  // the four arguments around it keep their sequence.
  EXPECT_EQ(options.toolkit_args, c.toolkit_args);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiArguments,
    ::testing::Values(
        ArgumentsCase{"none", {}, std::nullopt, false, false, {}},
        ArgumentsCase{"sim_with_options", {"--sim=fw=5,mode=jtag"}, "fw=5,mode=jtag", false, false, {}},
        ArgumentsCase{"platform_then_sim",
                      {"-platform", "offscreen", "--sim"},
                      "",
                      false,
                      false,
                      {"-platform", "offscreen"}},
        ArgumentsCase{"two_dashes_and_flags",
                      {"--style", "fusion", "-reverse", "--version", "-widgetcount"},
                      std::nullopt,
                      false,
                      true,
                      {"--style", "fusion", "-reverse", "-widgetcount"}},
        // A value that looks like an option is still the option's value.
        ArgumentsCase{"value_like_an_option", {"-qwindowtitle", "--help"}, std::nullopt, false, false,
                      {"-qwindowtitle", "--help"}},
        ArgumentsCase{"help", {"-h"}, std::nullopt, true, false, {}}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& param) { return std::string(param.param.name); });

TEST(GuiArguments, RefusesWhatNeitherItNorQtKnows) {
  // The first element spells out its type, which lets the compiler deduce the type of the whole
  // braced list.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--platform=offscreen"}, {"-sim"}, {"--display"}, {"-"}, {"a.dat", "file.dat"}}) {
    const Result<window::WindowOptions> parsed = window::parse_window_arguments(args, qt_face());
    EXPECT_FALSE(parsed) << args.front();
    // The last argument is the one the cause must name: for the two files that is file.dat, the
    // one too many.
    EXPECT_NE(parsed.cause().find(args.back()), std::string::npos) << parsed.cause();
  }
}

}  // namespace
}  // namespace updater::qt
