// The window program's command line: one table of its own options for both
// faces, and a face's toolkit options kept for the toolkit.

#include "app/window/window_options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/board.h"

namespace updater::window {
namespace {

// A face with no toolkit options of its own, as the Win32 one.
const WindowFace kPlainFace{};

// An empty value name marks an option that takes no value, so "platform" takes the next argument
// and "reverse" stands alone. The names are kept without dashes, and the tests below pass them
// with one dash or two.
constexpr ToolkitOption kToolkitOptions[] = {{"platform", "NAME"}, {"reverse", ""}};
const WindowFace kToolkitFace{"Kit", kToolkitOptions, "no display to open the window on"};

// One command line and what must come of it. `sim` tells two cases apart: nullopt means --sim was
// not given, while an empty string means it was given without board options.
struct ArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> sim;
  bool help;
  bool version;
};

void PrintTo(const ArgumentsCase& row, std::ostream* os) { *os << row.name; }

class OwnOptions : public ::testing::TestWithParam<ArgumentsCase> {};

// Runs each row against both faces. The rows hold no toolkit option, so `toolkit_args` must stay
// empty even for the face that has some.
TEST_P(OwnOptions, AreReadAlikeByEveryFace) {
  for (const WindowFace* face : {&kPlainFace, &kToolkitFace}) {
    const ArgumentsCase& c = GetParam();
    const Result<WindowOptions> parsed = parse_window_arguments(c.args, *face);
    // Stops here on a failed parse, since the result is dereferenced on the next line.
    ASSERT_TRUE(parsed) << parsed.cause();
    const WindowOptions& options = *parsed;
    EXPECT_EQ(options.sim, c.sim);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    EXPECT_TRUE(options.toolkit_args.empty());
  }
}

// The value of --sim starts after the first '=' and keeps the later ones: "--sim=fw=5,mode=jtag"
// gives "fw=5,mode=jtag". A later --sim replaces the earlier value altogether, so "--sim=fw=5"
// followed by a bare "--sim" ends as the empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, OwnOptions,
    ::testing::Values(ArgumentsCase{"none", {}, std::nullopt, false, false},
                      ArgumentsCase{"sim", {"--sim"}, "", false, false},
                      ArgumentsCase{"sim_with_options", {"--sim=fw=5,mode=jtag"}, "fw=5,mode=jtag", false, false},
                      ArgumentsCase{"sim_given_twice_last_wins", {"--sim=fw=5", "--sim"}, "", false, false},
                      ArgumentsCase{"help_and_version", {"-h", "--version"}, std::nullopt, true, true},
                      ArgumentsCase{"long_help", {"--help"}, std::nullopt, true, false}),
    [](const ::testing::TestParamInfo<ArgumentsCase>& param) { return std::string(param.param.name); });

TEST(WindowArguments, KeepsAToolkitsOptionsWithTheirValuesInOrder) {
  // The first "--sim" is taken as the value of -platform. Since --reverse takes no value, the last
  // "--sim" is the window's own and sets `sim` to the empty string.
  const Result<WindowOptions> options =
      parse_window_arguments({"-platform", "--sim", "--reverse", "--sim"}, kToolkitFace);
  ASSERT_TRUE(options) << options.cause();
  EXPECT_EQ(options->toolkit_args, (std::vector<std::string>{"-platform", "--sim", "--reverse"}));
  EXPECT_EQ(options->sim, "");
}

TEST(WindowArguments, RefusesWhatNeitherTheWindowNorItsToolkitKnows) {
  struct Refused {
    const WindowFace* face;
    std::vector<std::string> args;
    std::string error;
  };
  // The whole message is compared, so its wording is part of what is tested. The rows cover a
  // toolkit option given to a face without one, a second file, a value on an option that takes
  // none, a single dash on the window's own option, a missing value, and a toolkit value joined
  // with '='.
  for (const Refused& c : std::vector<Refused>{
           {&kPlainFace, {"-platform", "offscreen"}, "unknown argument '-platform' (see --help)"},
           {&kPlainFace, {"--sim=x", "a.dat", "b.spi"}, "one file at a time: 'a.dat' and 'b.spi' (see --help)"},
           {&kPlainFace, {"--help=1"}, "unknown argument '--help=1' (see --help)"},
           {&kPlainFace, {"-sim"}, "unknown argument '-sim' (see --help)"},
           {&kToolkitFace, {"-platform"}, "option -platform needs a value"},
           {&kToolkitFace, {"--platform=offscreen"}, "unknown argument '--platform=offscreen' (see --help)"}}) {
    const Result<WindowOptions> parsed = parse_window_arguments(c.args, *c.face);
    EXPECT_FALSE(parsed) << c.args.front();
    EXPECT_EQ(parsed.cause(), c.error);
  }
}

// usb-updater-gui FILE: the file to choose at start, wherever it stands
// among the options.
TEST(WindowArguments, TakesOneFileToChooseAtStart) {
  // In the last row "offscreen" belongs to -platform, so "top.dat" is the one file and not a
  // second.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"top.dat"}, {"--sim", "top.dat"}, {"top.dat", "--sim"}, {"-platform", "offscreen", "top.dat"}}) {
    const Result<WindowOptions> options = parse_window_arguments(args, kToolkitFace);
    ASSERT_TRUE(options) << options.cause();
    EXPECT_EQ(options->file, "top.dat") << args.front();
  }
  const Result<WindowOptions> none = parse_window_arguments({"--sim"}, kPlainFace);
  ASSERT_TRUE(none) << none.cause();
  // No file leaves the optional empty, which differs from a file with an empty name.
  EXPECT_FALSE(none->file);
}

TEST(WindowUsage, ListsEveryOptionOfTheTableAndTheBoardsOptions) {
  for (const WindowFace* face : {&kPlainFace, &kToolkitFace}) {
    const std::string usage = window_usage("usb-updater-gui", *face);
    // Walks the real option table, so an option added there is checked here without a change to
    // this test.
    for (const WindowOption& option : window_options()) {
      EXPECT_NE(usage.find("  " + std::string(option.name)), std::string::npos) << option.name;
      // Help may run over several lines, and the first is enough to find the entry. For help
      // without a line break find() gives npos, and substr() then takes all of it.
      const std::string first_help_line(option.help.substr(0, option.help.find('\n')));
      EXPECT_NE(usage.find(first_help_line), std::string::npos) << option.name;
    }
    EXPECT_NE(usage.find(sim::Board::options_help()), std::string::npos);
    EXPECT_TRUE(usage.starts_with("Usage: usb-updater-gui [--sim[=OPTIONS]]")) << usage;
  }
}

TEST(WindowUsage, NamesTheToolkitsOptionsOnlyForAFaceThatHasThem) {
  const std::string plain = window_usage("usb-updater-gui.exe", kPlainFace);
  EXPECT_NE(plain.find("Usage: usb-updater-gui.exe [--sim[=OPTIONS]] [FILE]\n"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("options (passed on"), std::string::npos) << plain;
  // The word comes from the toolkit face's own failure text, so it must not turn up for a face
  // that has none.
  EXPECT_EQ(plain.find("display"), std::string::npos) << plain;

  const std::string kit = window_usage("usb-updater-gui", kToolkitFace);
  EXPECT_NE(kit.find("Usage: usb-updater-gui [--sim[=OPTIONS]] [KIT OPTIONS] [FILE]\n"), std::string::npos) << kit;
  EXPECT_NE(kit.find("Kit options (passed on to Kit; a value is the next argument):\n  -platform NAME, -reverse.\n"),
            std::string::npos)
      << kit;
  // The sentence may be wrapped at any word, so line breaks become spaces before the search. The
  // test then does not depend on where the lines end.
  std::string one_line = kit;
  std::replace(one_line.begin(), one_line.end(), '\n', ' ');
  EXPECT_NE(one_line.find("bad simulated board options, or no display to open the window on."), std::string::npos)
      << kit;
}

// The window's own lines; the board's options come as the board gives them.
TEST(WindowUsage, KeepsItsLinesWithinEightyColumns) {
  for (const WindowFace* face : {&kPlainFace, &kToolkitFace}) {
    std::string usage = window_usage("usb-updater-gui", *face);
    const std::size_t board = usage.find(sim::Board::options_help());
    // Needed before the erase, which throws std::out_of_range for a position of npos.
    ASSERT_NE(board, std::string::npos);
    usage.erase(board, sim::Board::options_help().size());
    std::size_t start = 0;
    // Measures each line without its line break, so exactly 80 passes. Text after the last line
    // break would not be measured.
    for (std::size_t end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
  }
}

}  // namespace
}  // namespace updater::window
