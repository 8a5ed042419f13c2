// Programmer, "Fast Link" in the window model: switched on and off by the
// user, it runs the self-check on the connected programmer, says what it
// decided, and tells the face to keep the setting.

#include <gtest/gtest.h>

#include <algorithm>

#include "support/sim_fixture.h"

namespace updater {
namespace {

bool logged(const testing::SimRig& rig, const std::string& line) {
  const auto lines = rig.log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(FastLinkOption, SwitchesTheConnectedProgrammerAfterItsSelfCheck) {
  testing::SimRig rig;
  TMainForm& form = rig.form();
  std::vector<bool> kept;
  form.face.fast_link_changed = [&](bool on) { kept.push_back(on); };
  ASSERT_FALSE(form.session().link().fast());

  ASSERT_EQ(form.actions.execute("act_fast_link"), platform::ActionOutcome::Succeeded);
  EXPECT_TRUE(form.session().link().fast());
  EXPECT_TRUE(form.actions.find("act_fast_link")->checked);
  EXPECT_TRUE(logged(rig, "Fast link mode: on."));
  // A job says which mode it ran in.
  form.fodAccept("/nonexistent/top.dat", updater::OpenFilter::Dat);
  form.act_FPGA_updateExecute().succeeded();
  rig.app->CForm.Timer1.tick();
  EXPECT_TRUE(logged(rig, "Link mode: fast"));

  ASSERT_EQ(form.actions.execute("act_fast_link"), platform::ActionOutcome::Succeeded);
  EXPECT_FALSE(form.session().link().fast());
  EXPECT_FALSE(form.actions.find("act_fast_link")->checked);
  EXPECT_EQ(kept, (std::vector<bool>{true, false}));
}

TEST(FastLinkOption, AProgrammerThatFailsTheSelfCheckStaysInStandardMode) {
  testing::SimRig rig("reply_samples=first");
  rig.form().set_fast_link(true);
  EXPECT_FALSE(rig.form().session().link().fast());
  EXPECT_TRUE(rig.form().fast_link_wanted());
  EXPECT_TRUE(logged(rig, "Fast link mode is not available on this programmer (its replies do not carry a "
                          "sample for every pin byte); it stays in standard mode."));
  // The self-check is not repeated for every operation that follows.
  const std::size_t lines = rig.log_lines().size();
  ASSERT_TRUE(rig.form().act_jtag_read_IDExecute().succeeded());
  EXPECT_EQ(rig.log_lines().size(), lines + 1);
}

TEST(FastLinkOption, ANewConnectionRunsTheSelfCheckAgain) {
  testing::SimRig rig;
  rig.form().set_fast_link(true);
  ASSERT_TRUE(rig.form().session().link().fast());
  rig.board->unplug();
  rig.refresh();
  rig.board->plug();
  rig.refresh();
  EXPECT_TRUE(rig.form().session().link().fast());
  const auto lines = rig.log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fast link mode: on."), 2);
}

}  // namespace
}  // namespace updater
