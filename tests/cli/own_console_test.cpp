// usb-updater.exe double-clicked in Explorer runs in a console window of its
// own, which closes as the program ends: it shows its help, says where the
// window is, and waits for Enter before it ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace updater::cli {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

struct OwnConsoleRun {
  int status;
  std::string out, err, left;  // `left`: what it did not read of the input
};

OwnConsoleRun run_own(std::vector<std::string> args, const std::string& typed) {
  args.insert(args.begin(), "usb-updater.exe");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::istringstream in(typed);
  OwnConsoleRun r;
  r.status = run_in_own_console(static_cast<int>(args.size()), argv.data(), out, err, in);
  r.out = out.str();
  r.err = err.str();
  r.left = std::string(std::istreambuf_iterator<char>(in), {});
  return r;
}

TEST(OwnConsole, WithoutACommandShowsTheHelpNamesTheWindowAndWaitsForEnter) {
  const OwnConsoleRun r = run_own({}, "\nmore");
  EXPECT_EQ(r.status, kExitOk) << "a double-click is no usage error";
  EXPECT_THAT(r.out, HasSubstr("spi-write FILE"));
  EXPECT_THAT(r.out, HasSubstr("The window is usb-updater-gui.exe"));
  EXPECT_THAT(r.out, EndsWith("Press Enter to close this window.\n"));
  EXPECT_EQ(r.left, "more") << "one line was read: the Enter";
  EXPECT_EQ(r.err, "");
}

// A command given (a file dropped on the program, a shortcut with
// arguments) runs as it does in a prompt, and its output stays in view.
TEST(OwnConsole, ACommandRunsAndItsOutcomeStaysUntilEnter) {
  for (const auto& [args, status, text] : std::vector<std::tuple<std::vector<std::string>, int, std::string>>{
           {{"--sim", "idcode"}, kExitOk, "FPGA ID Code: 023261CF"},
           {{"--bogus"}, kExitUsage, "unknown"}}) {
    const OwnConsoleRun r = run_own(args, "\n");
    EXPECT_EQ(r.status, status) << args.front();
    EXPECT_THAT(r.out + r.err, HasSubstr(text)) << args.front();
    EXPECT_THAT(r.out, EndsWith("Press Enter to close this window.\n")) << args.front();
    EXPECT_EQ(r.left, "");
  }
}

// Closed at once (the input ends), it does not hang.
TEST(OwnConsole, AnInputThatEndsEndsTheWait) { EXPECT_EQ(run_own({}, "").status, kExitOk); }

}  // namespace
}  // namespace updater::cli
