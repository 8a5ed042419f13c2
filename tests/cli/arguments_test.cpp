/*
 * Checks how a command line is split into the command, its own arguments and the global options,
 * and that a malformed line is refused with a cause naming the option. Parsing returns a result,
 * so each test confirms success before reading the invocation.
 */
#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace updater::cli {
namespace {

TEST(Arguments, GlobalOptionsStandAnywhereButAfterEngine) {
  // Only the first '=' separates option and value, so the board text keeps its own.
  const Result<Invocation> parsed = parse_arguments({"usb-updater", "list", "--sim=board=/tmp/b", "--device", "sim:0.1"});
  ASSERT_TRUE(parsed) << parsed.cause();
  const Invocation& inv = *parsed;
  EXPECT_EQ(inv.command, "list");
  EXPECT_TRUE(inv.args.empty());
  EXPECT_EQ(inv.sim_boards, std::vector<std::string>{"board=/tmp/b"});
  EXPECT_EQ(inv.device_path, "sim:0.1");

  const Result<Invocation> engine_parsed =
      parse_arguments({"usb-updater", "--sim", "--trace=t", "engine", "-aprogram", "-h", "--sim", "/x.dat"});
  ASSERT_TRUE(engine_parsed) << engine_parsed.cause();
  const Invocation& engine = *engine_parsed;
  EXPECT_EQ(engine.command, "engine");
  // Everything after engine is passed on untouched: the second --sim becomes an argument and adds
  // no board.
  EXPECT_EQ(engine.args, (std::vector<std::string>{"-aprogram", "-h", "--sim", "/x.dat"}));
  EXPECT_EQ(engine.sim_boards, std::vector<std::string>{""});
  EXPECT_EQ(engine.trace_path, "t");
}

// remote-bitbang's own options are its arguments, each with its value
// joined by '='; the global options around them stay global, and another
// command has no such options.
TEST(Arguments, ACommandsOwnOptionsGoToItsArguments) {
  const Result<Invocation> parsed =
      parse_arguments({"usb-updater", "remote-bitbang", "--port", "0", "-v", "--listen=::1", "--fast-link"});
  ASSERT_TRUE(parsed) << parsed.cause();
  const Invocation& inv = *parsed;
  EXPECT_EQ(inv.command, "remote-bitbang");
  // The separate "--port" "0" is joined into one argument, while -v between the two options is
  // still taken as global.
  EXPECT_EQ(inv.args, (std::vector<std::string>{"--port=0", "--listen=::1"}));
  EXPECT_TRUE(inv.verbose);
  EXPECT_TRUE(inv.fast_link);

  const Result<Invocation> other = parse_arguments({"usb-updater", "idcode", "--port", "0"});
  EXPECT_FALSE(other);
  EXPECT_EQ(other.cause(), "unknown option '--port'");
}

TEST(Arguments, OptionsWithoutTheirValueAreRefused) {
  // "--simulate" must not pass as "--sim" with something attached.
  for (const char* option : {"--trace", "--device", "--trace=", "--simulate"}) {
    const Result<Invocation> parsed = parse_arguments({"usb-updater", "idcode", option});
    EXPECT_FALSE(parsed) << option;
    // Seven characters drop the '=' from "--trace=".
    EXPECT_NE(parsed.cause().find(std::string(option).substr(0, 7)), std::string::npos) << parsed.cause();
  }
}

}  // namespace
}  // namespace updater::cli
