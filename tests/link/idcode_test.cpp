/*
 * Runs the IDCODE read action against a simulated board and holds it to an exact count of requests
 * and replies as well as to the logged line.
 */
#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace updater {
namespace {

TEST(JtagIdcode, ReadsTheSimulatedFpgaIdcodeWith83RequestsAnd32Fetches) {
  testing::SimRig rig("idcode=0x0253A1CF");
  ASSERT_EQ(rig.form().session().dev_mode(), updater::DevMode::JtagProgrammer);
  // Taking differences keeps link traffic from the rig's setup out of the counts.
  const auto before_requests = rig.form().session().link().counters().requests;
  const auto before_replies = rig.form().session().link().counters().replies;
  ASSERT_TRUE(rig.form().act_jtag_read_IDExecute().succeeded());
  EXPECT_EQ(rig.form().session().link().counters().requests - before_requests, 83u);
  EXPECT_EQ(rig.form().session().link().counters().replies - before_replies, 32u);
  EXPECT_EQ(rig.log_lines().back(), "FPGA ID Code: 0253A1CF");
}

}  // namespace
}  // namespace updater
