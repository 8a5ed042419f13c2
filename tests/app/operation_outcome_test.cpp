// What the window shows when an operation does not succeed: the status bar
// says so and the progress bar starts over, so nothing of an earlier success
// stays on screen. The Stop action, and the Test menu's marks when an item
// is refused because another operation runs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "app/mainform.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/sim_fixture.h"
#include "tools/dat_builder.h"

namespace updater {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::SimRig;
using testing::TempFolder;

// Runs `step` once, at the first progress report of the running operation.
void at_first_progress(TMainForm& form, std::function<void()> step) {
  form.pb.changed = [step = std::move(step), done = false]() mutable {
    if (done) return;
    done = true;
    step();
  };
}

// A board with the smallest part, and a DAT file of the small design for it.
struct SmallPartRig {
  SmallPartRig() : rig(testing::kSmallPartOption), dat(folder.write("top.dat", tools::build_dat(design))) {}
  TempFolder folder;
  tools::Design design = testing::small_design();
  SimRig rig;
  std::string dat;
};

// ... whose FPGA holds the design, after a job that succeeded: the status
// bar says "Done... Success!" and the progress bar is full.
struct ProgrammedRig : SmallPartRig {
  ProgrammedRig() {
    if (!rig.run_job(dat, true).succeeded()) throw std::runtime_error("the first job failed");
  }
};

std::string damaged_copy(const TempFolder& folder, const std::string& dat) {
  std::vector<uint8_t> bytes = testing::read_bytes(dat);
  bytes[bytes.size() / 2] ^= 0xFF;
  return folder.write("damaged.dat", bytes);
}

struct FailureCase {
  const char* name;
  // Runs the operation that fails; returns its outcome.
  std::function<Outcome(ProgrammedRig&)> run;
  const char* status;
};

void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

class FailedOperation : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedOperation, SaysSoInTheStatusBarAndResetsTheProgressBar) {
  const FailureCase& c = GetParam();
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  ASSERT_EQ(form.sb.panel(0), "Done... Success!");
  ASSERT_EQ(form.pb.position(), 100);

  const Outcome outcome = c.run(p);
  EXPECT_TRUE(outcome.failed());
  // The status bar says what the outcome says.
  EXPECT_THAT(form.sb.panel(0), StartsWith(c.status));
  EXPECT_EQ(form.sb.panel(0), "Failed: " + outcome.cause);
  EXPECT_TRUE(form.pb.visible());
  EXPECT_EQ(form.pb.position(), 0);
  EXPECT_EQ(outcome.stop_state, "");
}

Outcome job(ProgrammedRig& p, const std::string& dat, bool program) { return p.rig.run_job(dat, program); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOperation,
    ::testing::Values(
        FailureCase{"damaged_dat",
                    [](ProgrammedRig& p) { return job(p, damaged_copy(p.folder, p.dat), false); },
                    "Failed: damaged DAT file (error 100)"},
        FailureCase{"missing_dat", [](ProgrammedRig& p) { return job(p, p.folder.file("none.dat"), false); },
                    "Failed: cannot access the DAT file"},
        FailureCase{"other_design",
                    [](ProgrammedRig& p) {
                      const std::string other = p.folder.write("other.dat", tools::build_dat(testing::small_design(2)));
                      return job(p, other, false);
                    },
                    "Failed: the FPGA differs from the DAT file (error 11)"},
        FailureCase{"programmer_lost_in_a_job",
                    [](ProgrammedRig& p) {
                      at_first_progress(p.rig.form(), [&p] { p.rig.board->unplug(); });
                      return job(p, p.dat, false);
                    },
                    "Failed: the programmer did not answer ("},
        FailureCase{"empty_spi_file",
                    [](ProgrammedRig& p) {
                      p.rig.form().fodAccept(p.folder.write("empty.spi", {}), updater::OpenFilter::Spi);
                      return p.rig.form().act_SPI_updateExecute();
                    },
                    "Failed: the SPI file "},
        FailureCase{"programmer_lost_before_a_read",
                    [](ProgrammedRig& p) {
                      p.rig.board->unplug();
                      return p.rig.form().act_jtag_read_IDExecute();
                    },
                    "Failed: the programmer did not answer (request "}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// The cause stays the last thing the log says, where the window scrolls to.
TEST(FailedOperation, LeavesTheCauseAsTheLastLogLine) {
  ProgrammedRig p;
  ASSERT_FALSE(p.rig.run_job(damaged_copy(p.folder, p.dat), false).succeeded());
  EXPECT_EQ(p.rig.log_lines().back(), "ERROR: 100");
}

TEST(FailedOperation, ARefusedOneLeavesTheStatusOfTheOneThatRuns) {
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  std::string status_before, status_after;
  bool read = true;
  at_first_progress(form, [&] {
    status_before = form.sb.panel(0);
    read = form.act_jtag_read_IDExecute().succeeded();
    status_after = form.sb.panel(0);
  });
  EXPECT_TRUE(p.rig.run_job(p.dat, false).succeeded());
  EXPECT_FALSE(read);
  EXPECT_EQ(status_after, status_before);
  EXPECT_THAT(p.rig.log_lines(), Contains(HasSubstr("Busy: the FPGA job is still running; Read JTAG ID Code")));
  EXPECT_EQ(form.sb.panel(0), "Done... Success!");
}

// ---- Stop -------------------------------------------------------------------------------

TEST(StopAction, IsEnabledOnlyWhileAnOperationRuns) {
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  const platform::Action& stop = *form.actions.find("act_stop");
  EXPECT_FALSE(stop.enabled);
  EXPECT_EQ(stop.shortcut, "Esc");
  bool enabled_in_job = false;
  at_first_progress(form, [&] { enabled_in_job = stop.enabled; });
  ASSERT_TRUE(p.rig.run_job(p.dat, false).succeeded());
  EXPECT_TRUE(enabled_in_job);
  EXPECT_FALSE(stop.enabled);
  EXPECT_EQ(form.actions.execute("act_stop"), platform::ActionOutcome::Disabled);
}

// Chosen while the array is programmed, Stop ends the job at the next row:
// the exit sequence runs, the rows not reached stay erased, and nothing
// reads as a success.
TEST(StopAction, EndsARunningJobAtASafePointWithoutSuccess) {
  SmallPartRig p;
  SimRig& rig = p.rig;
  TMainForm& form = rig.form();
  form.pb.changed = [&form] {
    if (form.sb.panel(0) == "Programming FPGA Array..." && form.pb.position() > 0)
      form.actions.execute("act_stop");
  };

  const Outcome& job = rig.run_job(p.dat, true);
  form.pb.changed = nullptr;
  EXPECT_TRUE(job.stopped());
  EXPECT_EQ(form.sb.panel(0), "Stopped");
  EXPECT_EQ(form.pb.position(), 0);
  EXPECT_EQ(rig.log_lines().back(), "Stopped: the FPGA array is erased and partly programmed.");
  EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
  const auto first_row = rig.board->fpga().memory().row(0);
  EXPECT_TRUE(std::all_of(first_row.begin(), first_row.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_FALSE(form.actions.find("act_stop")->enabled);
}

// ---- Test menu marks --------------------------------------------------------------------

struct RefusedItem {
  const char* name;
  const char* chosen_before;  // chosen before the job; nullptr: none
  const char* refused;        // chosen while the job runs
  const char* marked;         // marked afterwards; nullptr: none of the group
};

void PrintTo(const RefusedItem& row, std::ostream* os) { *os << row.name; }

class RefusedTestItem : public ::testing::TestWithParam<RefusedItem> {};

TEST_P(RefusedTestItem, LeavesTheMarksAsTheyWere) {
  const RefusedItem& c = GetParam();
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  if (c.chosen_before) {
    ASSERT_EQ(form.actions.execute(c.chosen_before), platform::ActionOutcome::Succeeded);
  }
  const bool led_off = p.rig.board->pins().led_off;

  platform::ActionOutcome outcome = platform::ActionOutcome::Succeeded;
  at_first_progress(form, [&] { outcome = form.actions.execute(c.refused); });
  ASSERT_TRUE(p.rig.run_job(p.dat, false).succeeded());

  EXPECT_EQ(outcome, platform::ActionOutcome::Failed);
  EXPECT_THAT(p.rig.log_lines(), Contains(HasSubstr("was not started.")));
  const int group = form.actions.find(c.refused)->group_index;
  for (const auto& action : form.actions.actions()) {
    if (action->group_index == group) {
      EXPECT_EQ(action->checked, c.marked != nullptr && action->name == c.marked) << action->name;
    }
  }
  EXPECT_EQ(p.rig.board->pins().led_off, led_off);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTestItem,
    ::testing::Values(RefusedItem{"blue_led_on", nullptr, "act_blue_on", nullptr},
                      RefusedItem{"blue_led_on_again", "act_blue_on", "act_blue_on", "act_blue_on"},
                      RefusedItem{"tck_low_after_tck_high", "act_TCK_1", "act_TCK_0", "act_TCK_1"},
                      RefusedItem{"tms_low", nullptr, "act_TMS_0", nullptr},
                      RefusedItem{"tdi_high_after_tdi_low", "act_TDI_0", "act_TDI_1", "act_TDI_0"}),
    [](const ::testing::TestParamInfo<RefusedItem>& param) { return std::string(param.param.name); });

TEST(RefusedTestItem, IsMarkedWhenChosenAgainOnceTheJobIsOver) {
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  at_first_progress(form, [&] { form.actions.execute("act_blue_on"); });
  ASSERT_TRUE(p.rig.run_job(p.dat, false).succeeded());
  ASSERT_FALSE(form.actions.find("act_blue_on")->checked);

  EXPECT_EQ(form.actions.execute("act_blue_on"), platform::ActionOutcome::Succeeded);
  EXPECT_TRUE(form.actions.find("act_blue_on")->checked);
  EXPECT_FALSE(p.rig.board->pins().led_off);
}

// In fast mode a pin byte slipped into a running flash read would land in
// the middle of its shift and corrupt what is read; the items are refused.
TEST(RefusedTestItem, DuringAFastFlashVerifyLeavesTheReadWhole) {
  TempFolder folder;
  SimRig rig;
  TMainForm& form = rig.form();
  form.set_fast_link(true);
  ASSERT_TRUE(form.session().link().fast());
  form.fodAccept(folder.write("erased.spi", std::vector<uint8_t>(200000, 0xFF)), updater::OpenFilter::Spi);
  const char* const items[] = {"act_TMS_0", "act_TDI_1", "act_TCK_0", "act_blue_on"};
  std::vector<platform::ActionOutcome> outcomes;
  at_first_progress(form, [&] {
    for (const char* item : items) outcomes.push_back(form.actions.execute(item));
  });

  EXPECT_TRUE(form.act_SPI_verifyExecute().succeeded());
  EXPECT_THAT(outcomes, Each(platform::ActionOutcome::Failed));
  for (const char* item : items) EXPECT_FALSE(form.actions.find(item)->checked) << item;
  EXPECT_THAT(rig.log_lines(), Contains("SPI flash verified: 200000 bytes match."));
}

// ---- FPGA job requests ----------------------------------------------------------------------

// A second click during a job would set the job word again, and the job
// would run a second time once the first ends.
TEST(FpgaJobRequest, IsRefusedWhileAJobRuns) {
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  platform::ActionOutcome second = platform::ActionOutcome::Succeeded;
  at_first_progress(form, [&] { second = form.actions.execute("act_FPGA_update"); });

  ASSERT_TRUE(p.rig.run_job(p.dat, false).succeeded());
  EXPECT_EQ(second, platform::ActionOutcome::Failed);
  EXPECT_THAT(p.rig.log_lines(),
              Contains("Busy: the FPGA job is still running; Update FPGA Code was not started."));
  EXPECT_EQ(form.job.run_flag, 0);
  EXPECT_FALSE(form.run_engine_job());  // the next tick starts nothing
}

// A job asked for before another operation ran is not started after that
// operation was stopped.
TEST(StopAction, LeavesNoJobPending) {
  ProgrammedRig p;
  TMainForm& form = p.rig.form();
  form.fodAccept(p.folder.write("erased.spi", std::vector<uint8_t>(100000, 0xFF)), updater::OpenFilter::Spi);
  ASSERT_TRUE(form.act_FPGA_test_aesExecute().succeeded());
  ASSERT_EQ(form.job.run_flag, 1);
  at_first_progress(form, [&] { form.actions.execute("act_stop"); });

  EXPECT_FALSE(form.act_SPI_verifyExecute().succeeded());
  EXPECT_EQ(form.sb.panel(0), "Stopped");
  EXPECT_EQ(form.job.run_flag, 0);
  EXPECT_FALSE(form.run_engine_job());
}

// ---- every operation, refused and stopped ---------------------------------------------------

struct WindowOperation {
  const char* name;
  const char* action;
  int filter;  // the file it needs chosen: 1 DAT, 2 SPI, 0 none
};

void PrintTo(const WindowOperation& row, std::ostream* os) { *os << row.name; }

const WindowOperation kWindowOperations[] = {
    {"read_id", "act_jtag_read_ID", 0},  {"spi_id", "act_SPI_ID", 0},       {"chip_serial", "act_chip_serial", 0},
    {"spi_update", "act_SPI_update", 2}, {"spi_verify", "act_SPI_verify", 2}, {"blue_on", "act_blue_on", 0},
    {"blue_off", "act_blue_off", 0},     {"tms_high", "act_tms_1", 0},       {"tms_low", "act_TMS_0", 0},
    {"tdi_high", "act_TDI_1", 0},        {"tdi_low", "act_TDI_0", 0},        {"tck_high", "act_TCK_1", 0},
    {"tck_low", "act_TCK_0", 0},         {"fpga_update", "act_FPGA_update", 1},
    {"fpga_verify", "act_FPGA_test_aes", 1},
};

class EveryOperation : public ::testing::TestWithParam<WindowOperation> {
 protected:
  void choose_files(ProgrammedRig& p) {
    p.rig.form().fodAccept(p.folder.write("erased.spi", std::vector<uint8_t>(4096, 0xFF)), updater::OpenFilter::Spi);
  }
};

// Chosen while a job runs: refused with the one that runs as its cause,
// nothing sent, the status bar left to the job, and the job unharmed.
TEST_P(EveryOperation, IsRefusedWhileAJobRuns) {
  const WindowOperation& op = GetParam();
  ProgrammedRig p;
  choose_files(p);
  TMainForm& form = p.rig.form();
  Outcome refused;
  std::size_t sent_by_it = 1;
  std::string status_before, status_after;
  at_first_progress(form, [&] {
    status_before = form.sb.panel(0);
    const std::size_t before = p.rig.trace.size();
    refused = form.execute(op.action);
    sent_by_it = p.rig.trace.size() - before;
    status_after = form.sb.panel(0);
  });

  EXPECT_TRUE(p.rig.run_job(p.dat, false).succeeded());
  EXPECT_TRUE(refused.refused());
  EXPECT_EQ(refused.cause, "the FPGA job is still running");
  EXPECT_EQ(sent_by_it, 0u);
  EXPECT_EQ(status_after, status_before);
  EXPECT_THAT(p.rig.log_lines(), Contains(HasSubstr("Busy: the FPGA job is still running; ")));
  EXPECT_EQ(form.sb.panel(0), "Done... Success!");
  EXPECT_FALSE(form.run_engine_job()) << "nothing is left to run";
}

// Asked to stop before it begins (the CLI's Ctrl-C during the device scan):
// it ends stopped, having sent nothing and shown no result.
TEST_P(EveryOperation, StoppedBeforeItBeginsSendsNothing) {
  const WindowOperation& op = GetParam();
  ProgrammedRig p;
  choose_files(p);
  TMainForm& form = p.rig.form();
  const std::size_t log_before = p.rig.log_lines().size();
  const std::size_t sent_before = p.rig.trace.size();
  form.face.stop_signalled = [] { return true; };

  const Outcome outcome = op.filter == 1 ? p.rig.run_job(p.dat, op.action == std::string("act_FPGA_update"))
                                         : form.execute(op.action);
  EXPECT_TRUE(outcome.stopped());
  EXPECT_THAT(outcome.stop_state, HasSubstr("did not begin; nothing was changed"));
  EXPECT_EQ(p.rig.trace.size(), sent_before);
  EXPECT_EQ(form.sb.panel(0), "Stopped");
  EXPECT_EQ(form.pb.position(), 0);
  const std::vector<std::string> lines = p.rig.log_lines();
  ASSERT_EQ(lines.size(), log_before + 1);
  EXPECT_EQ(lines.back(), "Stopped: " + outcome.stop_state + ".");
}

INSTANTIATE_TEST_SUITE_P(WindowOperations, EveryOperation, ::testing::ValuesIn(kWindowOperations),
                         [](const ::testing::TestParamInfo<WindowOperation>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace updater
