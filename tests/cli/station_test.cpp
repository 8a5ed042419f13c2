// The production station on simulated boards that come and go
// (present_file=PATH: a board is on the bus while PATH exists). The test
// plugs the next board in, or presses Ctrl-C, when the station's output
// shows the line that asks for it; it checks each board's result line, the
// summary, the records and what the boards hold.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "cli/record.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/trigger_buffer.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;
using updater::testing::TriggerBuffer;
using Trigger = TriggerBuffer::Trigger;

struct StationRun {
  int status = -1;
  std::string out, err;
};

// Runs the CLI in-process with `triggers` watching its error stream, where
// the station says what it waits for.
StationRun run_station(std::vector<std::string> args, std::vector<Trigger> triggers) {
  TriggerBuffer watched(std::move(triggers));
  std::ostringstream out;
  std::ostream err(&watched);
  StationRun r;
  r.status = testing::run_on(std::move(args), out, err);
  r.out = out.str();
  r.err = watched.str();
  return r;
}

void plug(const std::string& present_file, const std::string& usb_serial) {
  std::ofstream(present_file) << "usb_serial=" << usb_serial << "\n";
}
void unplug(const std::string& present_file) { std::filesystem::remove(present_file); }
void press_ctrl_c() { std::raise(SIGINT); }

constexpr const char* kWaiting = "station: waiting for a programmer";

std::string leaving(int appearance) { return "waiting for sim:0." + std::to_string(appearance) + " to leave"; }

class StationTest : public ::testing::Test {
 protected:
  TempFolder folder;
  const std::string present = folder.file("present");
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::string board =
      "--sim=" + std::string(updater::testing::kSmallPartOption) + ",serial=CS-1,present_file=" + present +
      ",board=" + folder.file("board");
  const std::string records = folder.file("records.jsonl");
};

// Three boards one after another, the second given a damaged DAT file: it
// fails alone, each board's line counts the boards so far, and the records
// file holds the three runs in order.
TEST_F(StationTest, ThreeBoardsOneFailingLeaveThreeRecords) {
  const std::vector<uint8_t> good = updater::testing::read_bytes(dat);
  const auto damage = [&] {
    std::vector<uint8_t> bad = good;
    bad[bad.size() / 2] ^= 0xFF;
    folder.write("top.dat", bad);
  };
  const auto r = run_station({board, "--record", records, "--station", "program", dat, "+", "chip-serial"},
                             {{kWaiting, [&] { plug(present, "B1"); }},
                              {leaving(0), [&] { unplug(present); damage(); }},
                              {kWaiting, [&] { plug(present, "B2"); }},
                              {leaving(1), [&] { unplug(present); folder.write("top.dat", good); }},
                              {kWaiting, [&] { plug(present, "B3"); }},
                              {leaving(2), press_ctrl_c}});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_THAT(r.err, HasSubstr("usb-updater: board 1 on sim:0.0 (B1): success; 1 board: 1 passed, 0 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("usb-updater: board 2 on sim:0.1 (B2): failed: step 2 (program " + dat +
                               "): damaged DAT file (error 100); 2 boards: 1 passed, 1 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("usb-updater: board 3 on sim:0.2 (B3): success; 3 boards: 2 passed, 1 failed\n"));
  const auto lines = split_lines(r.err);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "usb-updater: station: 3 boards: 2 passed, 1 failed");
  EXPECT_EQ(lines.back(), "usb-updater: station: 1 failed: step 2 (program " + dat + "): damaged DAT file (error 100)");
  // Each board's lines name its programmer.
  EXPECT_THAT(r.err, HasSubstr("sim:0.2: Connected: JTAG Programmer mode"));
  EXPECT_THAT(r.out, HasSubstr("Chip serial: CS-1"));

  const std::vector<std::string> kept = updater::testing::read_lines(records);
  ASSERT_EQ(kept.size(), 3u);
  const char* serials[] = {"B1", "B2", "B3"};
  const char* results[] = {"success", "failed", "success"};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const std::optional<RecordSummary> record = parse_record(kept[i]);
    ASSERT_TRUE(record) << kept[i];
    EXPECT_EQ(record->usb_serial, serials[i]);
    EXPECT_EQ(record->result, results[i]);
    EXPECT_EQ(record->idcode, "049011CF");
    EXPECT_EQ(record->chip_serial, i == 1 ? "" : "CS-1");
    EXPECT_EQ(record->steps, "idcode + program " + dat + (i == 1 ? "" : " + chip-serial"));
    EXPECT_THAT(kept[i], HasSubstr("\"board\":" + std::to_string(i + 1)));
  }
  // The damaged file's digest is not the good one's.
  const std::string digest = kept[0].substr(kept[0].find("\"sha256\":\""), 75);
  EXPECT_THAT(kept[2], HasSubstr(digest));
  EXPECT_THAT(kept[1], Not(HasSubstr(digest)));

  // `records` lists them, filtered; a damaged last line is skipped.
  std::ofstream(records, std::ios::app) << "{\"id\":\"cut-off";
  const auto failed = run_cli({"records", records, "--outcome", "failed"});
  EXPECT_EQ(failed.status, kExitOk) << failed.err;
  ASSERT_EQ(split_lines(failed.out).size(), 1u) << failed.out;
  EXPECT_THAT(failed.out, HasSubstr("  sim:0.1  B2  049011CF  -  failed: step 2 (program " + dat +
                                    "): damaged DAT file (error 100)  idcode + program " + dat + "\n"));
  EXPECT_EQ(split_lines(failed.err).back(),
            "usb-updater: records: 1 of 3 records in " + records + "; 1 line is no record (damaged), skipped");
  const auto by_serial = run_cli({"records", records, "--serial", "B3", "--since", "2020-01-01", "--json"});
  ASSERT_EQ(split_lines(by_serial.out), std::vector<std::string>{kept[2]});
  EXPECT_EQ(run_cli({"records", records, "--since", "tomorrow"}).status, kExitUsage);

  // The last board holds the design.
  EXPECT_EQ(run_cli({"--sim=" + std::string(updater::testing::kSmallPartOption) + ",board=" + folder.file("board"),
                     "verify", dat})
                .status,
            kExitOk);
}

// Ctrl-C while a board runs: the first one ends the station after that
// board, which finishes; a second one stops it at its next safe point.
TEST_F(StationTest, CtrlCDuringABoardEndsTheStationAfterItAndASecondStopsIt) {
  const auto once = run_station({board, "--station", "program", dat},
                                {{kWaiting, [&] { plug(present, "B1"); }}, {"progress: 20%", press_ctrl_c}});
  EXPECT_EQ(once.status, kExitOk) << once.err;
  EXPECT_THAT(once.err, HasSubstr("usb-updater: station: ending after this board; Ctrl-C again stops it"));
  EXPECT_THAT(once.err, HasSubstr("usb-updater: board 1 on sim:0.0 (B1): success; 1 board: 1 passed, 0 failed"));
  EXPECT_THAT(once.err, Not(HasSubstr(leaving(0))));
  EXPECT_EQ(split_lines(once.err).back(), "usb-updater: station: 1 board: 1 passed, 0 failed");
  unplug(present);

  const auto twice =
      run_station({board, "--station", "program", dat, "+", "chip-serial"},
                  {{kWaiting, [&] { plug(present, "B2"); }}, {"progress: 20%", press_ctrl_c}, {"progress: 40%", press_ctrl_c}});
  EXPECT_EQ(twice.status, kExitStopped) << twice.err;
  EXPECT_THAT(twice.err, HasSubstr("usb-updater: board 1 on sim:0.0 (B2): stopped at step 1 (program " + dat + ")"));
  EXPECT_THAT(twice.out, HasSubstr("Stopped: "));
  EXPECT_THAT(twice.out, Not(HasSubstr("Chip serial")));
  EXPECT_THAT(split_lines(twice.err).back(), HasSubstr("stopped at step 1 (program"));
}

// Ctrl-C while the station waits ends it at once; no board, no failure.
TEST_F(StationTest, CtrlCWhileWaitingEndsTheStation) {
  const auto r = run_station({board, "--station", "idcode"}, {{kWaiting, press_ctrl_c}});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: station: 0 boards: 0 passed, 0 failed");
}

// --wait alone: the run waits for the programmer, then runs as usual; with
// a limit and no programmer, it fails once the limit has passed.
TEST_F(StationTest, WaitRunsOnceTheProgrammerIsThere) {
  const auto r = run_station({board, "--wait", "chip-serial"}, {{"usb-updater: waiting for a programmer", [&] { plug(present, "W"); }}});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("Chip serial: CS-1"));
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: chip-serial on sim:0.0: success");
  unplug(present);

  const auto none = run_cli({board, "--wait=0.05", "idcode"});
  EXPECT_EQ(none.status, kExitFailed) << none.err;
  EXPECT_EQ(split_lines(none.err).back(), "usb-updater: no programmer came within 0.05 s");
  EXPECT_EQ(run_cli({board, "--wait=soon", "idcode"}).status, kExitUsage);
}

// --all: each programmer that comes is a board of its own, run beside the
// others; a third comes while the station runs.
TEST_F(StationTest, WithAllEachProgrammerThatComesIsABoardOfItsOwn) {
  const std::string second = folder.file("second"), third = folder.file("third");
  const auto r = run_station({"--sim=present_file=" + present, "--sim=present_file=" + second + ",serial=CS-2",
                              "--sim=present_file=" + third, "--record", records, "--all", "--station", "chip-serial"},
                             {{"waiting for programmers", [&] { plug(present, "B1"); plug(second, "B2"); }},
                              {"; 2 boards: ", [&] { plug(third, "B3"); }},
                              {"; 3 boards: ", press_ctrl_c}});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_THAT(r.out, HasSubstr("[sim:0.0] Chip serial: SN-000001\n"));
  EXPECT_THAT(r.out, HasSubstr("[sim:1.0] Chip serial: CS-2\n"));
  EXPECT_THAT(r.out, HasSubstr("[sim:2.0] Chip serial: SN-000001\n"));
  EXPECT_THAT(r.err, HasSubstr(" on sim:2.0 (B3): success; 3 boards: 3 passed, 0 failed\n"));
  EXPECT_THAT(r.err, HasSubstr("usb-updater: station: ending after the boards in progress"));
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: station: 3 boards: 3 passed, 0 failed");
  // One record a board, each whole.
  const std::vector<std::string> kept = updater::testing::read_lines(records);
  ASSERT_EQ(kept.size(), 3u);
  std::vector<std::string> serials;
  for (const std::string& line : kept) serials.push_back(parse_record(line).value_or(RecordSummary{}).usb_serial);
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"B1", "B2", "B3"}));
}

// Without --all and with several programmers attached, the station is
// refused as a command that writes is; --device chooses one.
TEST_F(StationTest, SeveralProgrammersWithoutDeviceAreRefused) {
  const auto r = run_cli({"--sim", "--sim", "--station", "idcode"});
  EXPECT_EQ(r.status, kExitUsage) << r.err;
  EXPECT_THAT(r.err, HasSubstr("idcode: refused: 2 programmers are attached:"));
  EXPECT_THAT(r.err, HasSubstr("choose one with --device PATH or --device SERIAL"));
  EXPECT_THAT(r.err, Not(HasSubstr("--all")));

  const auto chosen = run_station({"--sim", "--sim=usb_serial=X", "--device", "X", "--station", "--json", "idcode"},
                                  {{"waiting for sim:1.0 to leave", press_ctrl_c}});
  EXPECT_EQ(chosen.status, kExitOk) << chosen.err;
  EXPECT_THAT(chosen.out, HasSubstr("{\"programmer\": \"sim:1.0\", \"path\": \"sim:1.0\", \"serial_number\": \"X\", "
                                    "\"result\": \"success\""));
  EXPECT_THAT(chosen.out, HasSubstr("\"idcode\": \"023261CF\""));
}

}  // namespace
}  // namespace updater::cli

namespace updater::cli {
namespace {

#ifdef __linux__
// A record that cannot be written (a full disk) fails the run with status
// 1, and its result says why.
TEST(Records, AFullDiskFailsTheRunAndSaysTheRecordWasNotKept) {
  const auto r = run_cli({"--sim", "--record", "/dev/full", "idcode"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_THAT(r.err, HasSubstr("usb-updater: error: the record could not be kept in /dev/full: writing /dev/full "
                               "failed: No space left on device"));
  EXPECT_EQ(split_lines(r.err).back(),
            "usb-updater: idcode on sim:0.0: failed: the record could not be kept: writing /dev/full failed: No "
            "space left on device");
}
#endif

// A target that cannot take records is refused before the first board.
TEST(Records, ATargetThatCannotTakeRecordsIsRefusedBeforeAnyTransfer) {
  TempFolder folder;
  const auto r = run_cli({"--sim=board=" + folder.file("b"), "--record", folder.file("none/records"), "program",
                          folder.write("top.dat", tools::build_dat(updater::testing::small_design()))});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_THAT(r.err, HasSubstr("usb-updater: cannot keep records: opening " + folder.file("none/records")));
  EXPECT_THAT(r.err, Not(HasSubstr("Connected")));
}

}  // namespace
}  // namespace updater::cli
