// A stop asked while an operation runs: the operation ends at its next safe
// point, says what it leaves behind, and leaves the device so that running
// it again succeeds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/mainform.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/sim_fixture.h"

namespace updater {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SimRig;
using testing::TempFolder;

// Asks the form to stop once `when` holds, checked whenever the log, the
// status or the progress changes.
void stop_when(TMainForm& form, std::function<bool()> when) {
  auto check = [&form, when = std::move(when)] {
    if (when()) form.request_stop();
  };
  form.LogMemo.changed = check;
  form.sb.changed = check;
  form.pb.changed = check;
}

bool log_has(const TMainForm& form, const std::string& text) {
  return form.LogMemo.text().find(text) != std::string::npos;
}

// A job's last pin bytes wait in the link's batch and go out ahead of the
// next operation's first request; sending them shows where the job left the
// TAP.
sim::TapState tap_after_pending_pins(SimRig& rig) {
  ProgrammerLink::Operation op(rig.form().session().link());
  rig.form().session().cable().flush();
  return rig.board->tap().state();
}

struct FpgaStop {
  const char* name;
  bool program;      // "Update FPGA Code", else "Verify FPGA Code"
  const char* step;  // a status text or log text of the pass to stop in
  const char* state;
};

void PrintTo(const FpgaStop& row, std::ostream* os) { *os << row.name; }

class StopFpgaJob : public ::testing::TestWithParam<FpgaStop> {};

TEST_P(StopFpgaJob, EndsAtTheNextSafePointThroughTheExitSequence) {
  const FpgaStop& c = GetParam();
  TempFolder folder;
  const tools::Design design = testing::small_design();
  const std::string dat = folder.write("top.dat", tools::build_dat(design));
  SimRig rig(testing::kSmallPartOption);
  if (!c.program) {
    ASSERT_TRUE(rig.run_job(dat, true).succeeded());
  }

  TMainForm& form = rig.form();
  stop_when(form, [&] { return form.sb.panel(0) == c.step || log_has(form, c.step); });
  const Outcome& job = rig.run_job(dat, c.program);

  EXPECT_TRUE(job.stopped());
  EXPECT_EQ(job.engine_error, engine::kErrorStopped);
  EXPECT_FALSE(job.link_failure);
  EXPECT_EQ(job.stop_state, c.state);
  const auto lines = rig.log_lines();
  EXPECT_THAT(lines, Contains("ERROR: Stopped on request"));
  EXPECT_EQ(lines.back(), "Stopped: " + std::string(c.state) + ".");
  EXPECT_FALSE(log_has(form, "Done... Success!"));
  EXPECT_EQ(form.sb.panel(0), "Stopped");
  // The exit sequence ran: the device left its programming state and the
  // TAP rests in Test-Logic-Reset.
  EXPECT_FALSE(rig.board->fpga().device()->programming_mode());
  EXPECT_EQ(tap_after_pending_pins(rig), sim::TapState::TestLogicReset);

  // The request ended with the job: the same job runs to its end now.
  stop_when(form, [] { return false; });
  EXPECT_TRUE(rig.run_job(dat, c.program).succeeded());
  EXPECT_TRUE(rig.run_job(dat, false).succeeded());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, StopFpgaJob,
    ::testing::Values(
        FpgaStop{"array_program", true, "Programming FPGA Array...", "the FPGA array is erased and partly programmed"},
        FpgaStop{"array_verify_in_program", true, "Verifying FPGA Array...",
                 "the FPGA array is programmed but not verified, and its RLOCK is not programmed"},
        FpgaStop{"flashrom", true, "Programming FlashROM...", "the FlashROM is erased and partly programmed"},
        FpgaStop{"nvm", true, "Programming NVM block 0", "NVM block 0 is partly programmed"},
        FpgaStop{"verify_action", false, "Verifying FPGA Array...", "nothing was changed; the verify did not finish"}),
    [](const ::testing::TestParamInfo<FpgaStop>& param) { return std::string(param.param.name); });

// Rows are programmed from the last one down: a stop after the progress
// report at row 580 leaves rows 624 to 580 programmed and the rest erased.
TEST(StopFpgaJob, LeavesTheRowsBeforeTheStopProgrammedAndTheOthersErased) {
  TempFolder folder;
  const tools::Design design = testing::small_design();
  const std::string dat = folder.write("top.dat", tools::build_dat(design));
  SimRig rig(testing::kSmallPartOption);
  TMainForm& form = rig.form();
  int reports = 0;
  form.pb.changed = [&] {
    if (form.sb.panel(0) == "Programming FPGA Array..." && ++reports == 5) form.request_stop();
  };
  ASSERT_TRUE(rig.run_job(dat, true).stopped());

  const sim::FpgaMemory& memory = rig.board->fpga().memory();
  for (uint32_t r = 0; r < design.part.row_count; ++r) {
    const auto row = memory.row(r);
    if (r >= 580) {
      EXPECT_TRUE(std::equal(row.begin(), row.end(), design.rows[r].begin())) << "row " << r;
    } else {
      EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0xFF; })) << "row " << r;
    }
  }
}

// ---- SPI flash ------------------------------------------------------------------------

struct FlashStop {
  const char* name;
  const char* step;  // the status of the phase to stop in
  int reports;       // progress reports in that phase before the stop
};

void PrintTo(const FlashStop& row, std::ostream* os) { *os << row.name; }

class StopSpiUpdate : public ::testing::TestWithParam<FlashStop> {};

// The flash before the stop point holds what the phase wrote, the flash
// after it what it held before.
TEST_P(StopSpiUpdate, EndsBetweenTwoBlocksAndSaysHowFarItGot) {
  const FlashStop& c = GetParam();
  SimRig rig;
  auto& chip = rig.board->spi_flash().chip();
  const std::vector<uint8_t> old = testing::random_bytes(0x1C0000, 5);
  chip.poke(0, old);
  TempFolder folder;
  const std::vector<uint8_t> image = testing::random_bytes(0x1C0000, 6);
  rig.form().fodAccept(folder.write("image.spi", image), updater::OpenFilter::Spi);

  TMainForm& form = rig.form();
  int reports = 0;
  form.pb.changed = [&] {
    if (form.sb.panel(0) == c.step && ++reports == c.reports) form.request_stop();
  };
  const Outcome stopped = form.act_SPI_updateExecute();
  EXPECT_TRUE(stopped.stopped());

  const std::string& state = stopped.stop_state;
  const bool writing = std::string(c.step) == "Writing SPI Flash image...";
  const std::string prefix = writing ? "the SPI flash holds the new image from 0x000000 to 0x"
                                     : "the SPI flash is erased from 0x000000 to 0x";
  ASSERT_EQ(state.rfind(prefix, 0), 0u) << state;
  const uint32_t end = static_cast<uint32_t>(std::stoul(state.substr(prefix.size(), 6), nullptr, 16)) + 1;
  EXPECT_EQ(rig.log_lines().back(), "Stopped: " + state + ".");
  EXPECT_FALSE(log_has(form, "failed"));
  EXPECT_NE(form.sb.panel(0), "Done...");

  const auto memory = chip.memory();
  const std::vector<uint8_t> erased(0x1C0000, 0xFF);
  const auto& before = writing ? image : erased;
  const auto& after = writing ? erased : old;
  EXPECT_TRUE(std::equal(memory.begin(), memory.begin() + end, before.begin())) << state;
  EXPECT_TRUE(std::equal(memory.begin() + end, memory.begin() + 0x1C0000, after.begin() + end)) << state;

  form.pb.changed = nullptr;
  ASSERT_TRUE(form.act_SPI_updateExecute().succeeded());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), chip.memory().begin()));
}

INSTANTIATE_TEST_SUITE_P(Phases, StopSpiUpdate,
                         ::testing::Values(FlashStop{"erase", "Erasing Flash...", 4},
                                           FlashStop{"write", "Writing SPI Flash image...", 20000}),
                         [](const ::testing::TestParamInfo<FlashStop>& param) { return std::string(param.param.name); });

// ---- firmware update ---------------------------------------------------------------------

TEST(StopFirmwareUpdate, EndsBetweenTwoBlocksAndTheProgrammerStaysInUpdateMode) {
  SimRig rig("mode=bootloader");
  TempFolder folder;
  std::vector<uint8_t> code = testing::random_bytes(0x3000, 8);
  std::fill(code.begin(), code.begin() + 0x1000, uint8_t{0});
  rig.form().fodAccept(folder.write("code.upd", code), updater::OpenFilter::Upd);

  TMainForm& form = rig.form();
  stop_when(form, [&] { return form.LogMemo.last_line() == "Byte 8000 of 12288 done"; });
  const Outcome stopped = form.act_firmware_updaterExecute();
  EXPECT_TRUE(stopped.stopped());

  EXPECT_EQ(stopped.stop_state,
            "the programmer's code is erased and the new code written below 1F40h; the new code was not started and "
            "the programmer stays in firmware update mode");
  EXPECT_EQ(rig.board->mode(), sim::ProgrammerMode::Bootloader);
  EXPECT_EQ(rig.board->bootloader().starts(), 0u);
  const auto memory = rig.board->bootloader().code_memory();
  EXPECT_TRUE(std::equal(code.begin() + 0x1000, code.begin() + 0x1F40, memory.begin() + 0x1000));
  EXPECT_TRUE(std::all_of(memory.begin() + 0x1F40, memory.end(), [](uint8_t b) { return b == 0xFF; }));

  stop_when(form, [] { return false; });
  ASSERT_TRUE(form.act_firmware_updaterExecute().succeeded());
  EXPECT_EQ(rig.board->mode(), sim::ProgrammerMode::Jtag);
}

// ---- when a stop is asked ------------------------------------------------------------------

TEST(StopRequest, OneAskedBeforeAnOperationBeginsKeepsItFromSendingAnything) {
  SimRig rig;
  TMainForm& form = rig.form();
  form.face.stop_signalled = [] { return true; };
  const auto sent = rig.trace.size();
  const Outcome read = form.act_jtag_read_IDExecute();
  EXPECT_TRUE(read.stopped());
  EXPECT_EQ(rig.trace.size(), sent);
  EXPECT_EQ(read.stop_state, "Read JTAG ID Code did not begin; nothing was changed");
  EXPECT_THAT(rig.log_lines(), Not(Contains(HasSubstr("FPGA ID Code"))));
}

TEST(StopRequest, OneAskedWhileNothingRunsIsDropped) {
  SimRig rig;
  TMainForm& form = rig.form();
  form.request_stop();
  const Outcome read = form.act_jtag_read_IDExecute();
  EXPECT_TRUE(read.succeeded());
  EXPECT_EQ(read.stop_state, "");
  EXPECT_EQ(rig.log_lines().back(), "FPGA ID Code: 023261CF");
}

// ---- closing the window -------------------------------------------------------------------

// Closing the window during an operation asks the operation to stop; the
// window closes once it has ended, not in the middle of it.
TEST(CloseDuringAnOperation, StopsTheOperationAndClosesOnceItHasEnded) {
  SimRig rig;
  TempFolder folder;
  TMainForm& form = rig.form();
  rig.form().fodAccept(folder.write("image.spi", testing::random_bytes(0x40000, 9)), OpenFilter::Spi);
  int closes = 0;
  bool answered = true;
  // A face closes once this call has returned (it posts the close).
  form.face.close_main = [&] { ++closes; };
  int reports = 0;
  form.pb.changed = [&] {
    if (++reports == 3) answered = form.FormCloseQuery();  // the close box, clicked during the erase
  };
  EXPECT_TRUE(form.act_SPI_updateExecute().stopped());
  EXPECT_FALSE(answered) << "it may not close while the operation runs";
  EXPECT_EQ(closes, 1) << "asked to close again as the operation ended";
  // The close it asked for goes through now.
  form.pb.changed = nullptr;
  EXPECT_TRUE(form.FormCloseQuery());
  // No later operation asks again.
  ASSERT_TRUE(form.act_jtag_read_IDExecute().succeeded());
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace updater
