// The simulated FPGA programmed and verified by the engine from DAT files
// made by the design builder.

#include <gtest/gtest.h>

#include "fpga_rig.h"

namespace sim_fpga_test {
namespace {

using updater::tools::build_dat;
using updater::tools::Design;
using updater::tools::DesignOptions;

void expect_array(const FpgaRig& rig, const Design& d) {
  for (uint32_t r = 0; r < d.part.row_count; ++r) {
    const auto row = rig.core.memory().row(r);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), d.rows[r].begin())) << "row " << r;
  }
  const auto rlock = rig.core.memory().rlock();
  EXPECT_TRUE(std::equal(rlock.begin(), rlock.end(), d.rlock.begin()));
}

TEST(SimFpgaProgram, PlainArrayProgramsThenVerifies) {
  FpgaRig rig(kSmallA);
  const Design d = design_for(kSmallA);
  ASSERT_EQ(rig.run("program", build_dat(d)), 0) << rig.log();
  expect_array(rig, d);
  EXPECT_EQ(rig.run("verify", build_dat(d)), 0) << rig.log();
}

}  // namespace
}  // namespace sim_fpga_test
