/*
 * Checks how a command line is split into global options, a command and that command's arguments,
 * using the parser alone with no device or process. Parsing fills an Invocation and returns false
 * with a message on a bad line, so each case uses a fresh Invocation.
 */
#include <gtest/gtest.h>

#include "cli/arguments.h"

namespace updater::cli {
namespace {

TEST(Arguments, GlobalOptionsStandAnywhereButAfterEngine) {
  Invocation inv;
  std::string error;
  ASSERT_TRUE(parse_arguments({"usb-updater", "list", "--sim=board=/tmp/b", "--device", "sim:0.1"}, inv, error))
      << error;
  EXPECT_EQ(inv.command, "list");
  EXPECT_TRUE(inv.args.empty());
  // Only the first '=' separates the option from its value; later ones belong to the board's own
  // options.
  EXPECT_EQ(inv.sim_boards, std::vector<std::string>{"board=/tmp/b"});
  EXPECT_EQ(inv.device_path, "sim:0.1");

  Invocation engine;
  ASSERT_TRUE(parse_arguments({"usb-updater", "--sim", "--trace=t", "engine", "-aprogram", "-h", "--sim", "/x.dat"},
                              engine, error))
      << error;
  EXPECT_EQ(engine.command, "engine");
  EXPECT_EQ(engine.args, (std::vector<std::string>{"-aprogram", "-h", "--sim", "/x.dat"}));
  // --sim takes a value only after '=', so a bare one adds an entry and leaves the next word
  // alone. The second --sim follows "engine" and is passed on unread.
  EXPECT_EQ(engine.sim_boards, std::vector<std::string>{""});
  EXPECT_EQ(engine.trace_path, "t");
}

// remote-bitbang's own options are its arguments, each with its value
// joined by '='; the global options around them stay global, and another
// command has no such options.
TEST(Arguments, ACommandsOwnOptionsGoToItsArguments) {
  Invocation inv;
  std::string error;
  ASSERT_TRUE(parse_arguments({"usb-updater", "remote-bitbang", "--port", "0", "-v", "--listen=::1", "--fast-link"},
                              inv, error))
      << error;
  EXPECT_EQ(inv.command, "remote-bitbang");
  EXPECT_EQ(inv.args, (std::vector<std::string>{"--port=0", "--listen=::1"}));
  EXPECT_TRUE(inv.verbose);
  EXPECT_TRUE(inv.fast_link);

  Invocation other;
  EXPECT_FALSE(parse_arguments({"usb-updater", "idcode", "--port", "0"}, other, error));
  EXPECT_EQ(error, "unknown option '--port'");
}

TEST(Arguments, OptionsWithoutTheirValueAreRefused) {
  // The last one shows that a longer word is not accepted as --sim with something attached.
  for (const char* option : {"--trace", "--device", "--trace=", "--simulate"}) {
    Invocation inv;
    std::string error;
    EXPECT_FALSE(parse_arguments({"usb-updater", "idcode", option}, inv, error)) << option;
    // Seven characters cover "--trace" in full, so the message for "--trace=" may name the option
    // without its '='.
    EXPECT_NE(error.find(std::string(option).substr(0, 7)), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace updater::cli
