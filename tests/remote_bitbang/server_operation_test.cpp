// The server holds the programmer as one operation of the window model: an
// action started while it waits for a client is refused by the operation
// guard, and a stop request ends it with the window's stop report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cli/console.h"
#include "cli/remote_bitbang_server.h"
#include "support/sim_fixture.h"

namespace updater {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(ServerOperation, OtherActionsAreRefusedWhileItRunsAndAStopEndsIt) {
  testing::SimRig rig("idcode=0x13579BDF");
  TMainForm& form = rig.form();
  std::ostringstream out, err;
  cli::ConsoleView console(out, err, cli::Terminal{});
  console.watch(form);
  const uint64_t requests_before = rig.board->requests_seen();

  // The first look for a stop comes as the operation begins: the ID read
  // clicked then must not reach the programmer. The next one, while the
  // server waits for a client, finds the stop.
  int asked = 0;
  bool idcode_ran = true;
  form.face.stop_signalled = [&] {
    if (asked++ > 0) return true;
    idcode_ran = form.act_jtag_read_IDExecute().succeeded();
    return false;
  };
  const Outcome outcome = cli::run_remote_bitbang_server(form.session(), console, {"127.0.0.1", 0});

  EXPECT_TRUE(outcome.stopped());
  EXPECT_EQ(outcome.cause, "");
  EXPECT_FALSE(idcode_ran);
  EXPECT_EQ(rig.board->requests_seen(), requests_before);
  EXPECT_THAT(rig.log_lines(),
              Contains("Busy: the remote-bitbang server is still running; Read JTAG ID Code was not started."));
  EXPECT_THAT(rig.log_lines(), Contains("Stopped: no client connected, the JTAG pins were not changed."));
  EXPECT_FALSE(form.session().busy());
  EXPECT_THAT(err.str(), HasSubstr("remote-bitbang: listening on 127.0.0.1:"));
  EXPECT_THAT(err.str(), HasSubstr("remote-bitbang: stopped on request; no client had connected\n"));
}

}  // namespace
}  // namespace updater
