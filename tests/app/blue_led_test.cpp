// The blue LED as the window model reports it, for the backdrop to draw:
// it follows the LED of the simulated board through the Test menu, and is
// dark whenever no programmer in JTAG programmer mode is there to light it.

#include <gtest/gtest.h>

#include "support/sim_fixture.h"

namespace updater {
namespace {

bool board_led_lit(testing::SimRig& rig) { return !rig.board->pins().led_off; }

TEST(BlueLed, FollowsTheBoardsLedThroughTheTestMenu) {
  testing::SimRig rig;
  ProgrammerSession& session = rig.form().session();
  EXPECT_FALSE(session.blue_led_lit());  // the pins a connection sets leave it dark
  EXPECT_EQ(session.blue_led_lit(), board_led_lit(rig));

  ASSERT_TRUE(rig.form().execute("act_blue_on").succeeded());
  EXPECT_TRUE(session.blue_led_lit());
  EXPECT_EQ(session.blue_led_lit(), board_led_lit(rig));

  // TMS and TDI wait for the next request; TCK goes out at once with the
  // LED's bit as it was.
  ASSERT_TRUE(rig.form().execute("act_TMS_0").succeeded());
  ASSERT_TRUE(rig.form().execute("act_TCK_0").succeeded());
  EXPECT_TRUE(session.blue_led_lit());
  EXPECT_EQ(session.blue_led_lit(), board_led_lit(rig));

  ASSERT_TRUE(rig.form().execute("act_blue_off").succeeded());
  EXPECT_FALSE(session.blue_led_lit());
  EXPECT_EQ(session.blue_led_lit(), board_led_lit(rig));
}

TEST(BlueLed, IsDarkWhileTheProgrammerIsAwayAndLitAgainWhenItComesBack) {
  testing::SimRig rig;
  ASSERT_TRUE(rig.form().execute("act_blue_on").succeeded());
  rig.board->unplug();
  rig.refresh();
  EXPECT_FALSE(rig.form().session().blue_led_lit());
  // A programmer plugged in again gets the pins as they were set.
  rig.board->plug();
  rig.refresh();
  EXPECT_TRUE(rig.form().session().blue_led_lit());
  EXPECT_TRUE(board_led_lit(rig));
}

TEST(BlueLed, IsDarkWithAProgrammerInFirmwareUpdateMode) {
  testing::SimRig rig("mode=bootloader");
  EXPECT_EQ(rig.form().session().dev_mode(), updater::DevMode::FirmwareUpdate);
  EXPECT_FALSE(rig.form().session().blue_led_lit());
}

}  // namespace
}  // namespace updater
