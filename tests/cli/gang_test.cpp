// Several programmers at once (--all, --device more than once) on simulated
// boards: each board runs the command in a session of its own, fails alone,
// and the summary tells them apart; what lands on each board is checked.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <sstream>

#include "cli/commands.h"
#include "cli/gang.h"
#include "cli/help.h"
#include "engine/engine.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

std::string board(const TempFolder& folder, const std::string& name, const std::string& more = "") {
  return "--sim=" + std::string(updater::testing::kSmallPartOption) + ",board=" + folder.file(name) +
         ",usb_serial=SN-" + name + (more.empty() ? "" : "," + more);
}

std::string design_file(const TempFolder& folder) {
  return folder.write("design.dat", tools::build_dat(updater::testing::small_design()));
}

// The summary row of one programmer: its name, serial and result.
bool summary_has(const std::string& err, const std::string& name, const std::string& serial, const std::string& result) {
  const std::regex row("(^|\n)" + name + " +" + serial + " +[0-9.]+ s +[0-9]+  " + result);
  return std::regex_search(err, row);
}

TEST(Gang, AFailingBoardFailsAloneAndTheSummaryTellsThemApart) {
  TempFolder folder;
  const std::string dat = design_file(folder);
  const auto r = run_cli({board(folder, "good"), board(folder, "bad", "unplug_after=4000"), "--all", "program", dat});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_TRUE(summary_has(r.err, "sim:0.0", "SN-good", "success")) << r.err;
  EXPECT_TRUE(summary_has(r.err, "sim:1.0", "SN-bad", "failed: .*did not answer")) << r.err;
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: program " + dat + " on 2 programmers: failed on sim:1.0");
  // Each log line carries its programmer's name.
  EXPECT_THAT(r.out, HasSubstr("[sim:1.0] Error: the programmer did not answer (request 4001 could not be sent)"));
  for (const std::string& line : split_lines(r.out)) EXPECT_TRUE(line.rfind("[sim:", 0) == 0) << line;

  // What landed: the good board holds the design; the other one gets it
  // when its programmer is back.
  EXPECT_EQ(run_cli({board(folder, "good"), "verify", dat}).status, kExitOk);
  EXPECT_NE(run_cli({board(folder, "bad"), "verify", dat}).status, kExitOk);
  EXPECT_EQ(run_cli({board(folder, "bad"), "program", dat}).status, kExitOk);
}

// A board in firmware update mode takes the firmware and refuses the JTAG
// read; a board in JTAG programmer mode the other way round.
TEST(Gang, BoardsInDifferentModesEachRefuseWhatTheirModeCannotDo) {
  TempFolder folder;
  auto code = updater::testing::random_bytes(0x2400, 3);
  std::fill(code.begin(), code.begin() + 0x1000, uint8_t{0});
  const std::string upd = folder.write("code.upd", code);
  const std::string jtag = board(folder, "jtag");
  const std::string boot = board(folder, "boot", "mode=bootloader");

  const auto update = run_cli({jtag, boot, "--all", "fw-update", upd});
  EXPECT_EQ(update.status, kExitFailed);
  EXPECT_TRUE(summary_has(update.err, "sim:1.0", "SN-boot", "success")) << update.err;
  EXPECT_TRUE(summary_has(update.err, "sim:0.0", "SN-jtag", "failed: .*not in firmware update mode")) << update.err;
  const auto memory = updater::testing::read_bytes(folder.file("boot/programmer-code.bin"));
  ASSERT_GE(memory.size(), code.size());
  EXPECT_TRUE(std::equal(code.begin() + 0x1000, code.end(), memory.begin() + 0x1000));

  const auto idcode = run_cli({jtag, boot, "--all", "idcode"});
  EXPECT_EQ(idcode.status, kExitFailed);
  EXPECT_THAT(idcode.out, HasSubstr("[sim:0.0] FPGA ID Code: 049011CF"));
  EXPECT_TRUE(summary_has(idcode.err, "sim:1.0", "SN-boot", "failed: .*JTAG programmer mode")) << idcode.err;
}

TEST(Gang, DeviceGivenTwiceChoosesThoseTwoBySerialAndJsonSummarises) {
  TempFolder folder;
  const auto r = run_cli({board(folder, "a"), board(folder, "b"), board(folder, "c"), "--device", "SN-c", "--device",
                          "sim:0.0", "--json", "idcode"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  // With --json, standard output is the summary alone.
  EXPECT_EQ(r.out.front(), '[');
  EXPECT_THAT(r.out, HasSubstr("{\"programmer\": \"sim:2.0\", \"path\": \"sim:2.0\", \"serial_number\": \"SN-c\", "
                               "\"result\": \"success\", \"reason\": null"));
  EXPECT_THAT(r.out, HasSubstr("\"serial_number\": \"SN-a\""));
  EXPECT_THAT(r.out, Not(HasSubstr("SN-b")));
  EXPECT_THAT(r.err, HasSubstr("[sim:2.0] FPGA ID Code: 049011CF"));
  // A line under a programmer's name does not name it again.
  EXPECT_THAT(r.err, HasSubstr("[sim:2.0] Connected: JTAG Programmer mode (FPGA/SPI)"));
  EXPECT_THAT(r.err, HasSubstr("[sim:2.0] usb-updater: idcode: success"));
  for (const std::string& line : split_lines(r.err)) {
    if (line.rfind('[', 0) != 0) continue;
    const std::string name = line.substr(1, line.find(']') - 1);
    EXPECT_EQ(line.find(name, name.size() + 2), std::string::npos) << line;
  }
}

TEST(Gang, RefusesWhatRunsOnOneProgrammerOnlyBeforeAnyTransfer) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--sim", "--sim", "--all", "list"}, kExitUsage},
      {{"--sim", "--sim", "--all", "--trace", folder.file("t"), "idcode"}, kExitUsage},
      {{"--sim=usb_serial=X", "--sim=usb_serial=X", "--device", "X", "--device", "sim:0.0", "idcode"}, kExitUsage},
      {{"--sim", "--sim", "--device", "sim:0.0", "--device", "nowhere", "idcode"}, kExitFailed},
  };
  for (const Case& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, Not(HasSubstr("FPGA ID Code")));
  }
}

// The help's --all entry names exactly the commands that run on several
// programmers; every other command is refused as one that runs on one.
TEST(Gang, TheHelpNamesEveryCommandThatRunsOnSeveralProgrammersAndNoOther) {
  const std::string help = std::regex_replace(help_text(), std::regex(R"(\s+)"), " ");  // unwrapped
  std::smatch entry;
  ASSERT_TRUE(std::regex_search(help, entry, std::regex(R"(--all run the command on every attached programmer at once \(([^)]*)\))")))
      << help;
  const std::string listed = entry[1].str();

  std::string accepted;
  for (const Command& command : commands()) {
    Invocation two_missing;  // two programmers asked for, none there
    two_missing.simulate = true;
    two_missing.sim_boards = {""};
    two_missing.devices = {"nowhere-a", "nowhere-b"};
    two_missing.command = command.name;
    std::ostringstream out, err;
    const int status = run_on_several(two_missing, {{&command, {}}}, out, err, {});
    if (err.str().find(std::string(command.name) + " runs on one programmer at a time") != std::string::npos) {
      EXPECT_EQ(status, kExitUsage);
      continue;
    }
    EXPECT_EQ(status, kExitFailed) << command.name;
    EXPECT_THAT(err.str(), HasSubstr("nowhere-a: no programmer there")) << command.name;
    accepted += (accepted.empty() ? "" : ", ") + std::string(command.name);
  }
  EXPECT_EQ(listed, accepted);
  EXPECT_THAT(accepted, HasSubstr("program"));
  EXPECT_THAT(accepted, Not(HasSubstr("list")));
}

// Ctrl-C while several boards program: every board stops at its next safe
// point, and the run ends with the stop's status.
TEST(Gang, ACtrlCStopsEveryBoard) {
  TempFolder folder;
  const std::string dat = design_file(folder);
  std::stringbuf out_buffer;
  struct Watch final : std::stringbuf {
    int overflow(int c) override {
      const int r = std::stringbuf::overflow(c);
      if (!raised && str().find("status: Programming FPGA Array") != std::string::npos) {
        raised = true;
        std::raise(SIGINT);
      }
      return r;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      const std::streamsize w = std::stringbuf::xsputn(s, n);
      overflow(traits_type::eof());
      return w;
    }
    bool raised = false;
  } err_buffer;
  std::ostream out(&out_buffer), err(&err_buffer);
  // Transfers that take real time keep both boards busy when the signal comes.
  const std::string a = board(folder, "a", "transfer_us=30"), b = board(folder, "b", "transfer_us=30");
  const int status = testing::run_on({a, b, "--all", "program", dat}, out, err);
  EXPECT_EQ(status, kExitStopped) << err_buffer.str();
  // Each board's hint goes on with that board alone.
  EXPECT_THAT(err_buffer.str(), HasSubstr("; run 'usb-updater " + a + " " + b + " --device sim:1.0 program " + dat +
                                          "' again"));
  EXPECT_TRUE(summary_has(err_buffer.str(), "sim:0.0", "SN-a", "stopped")) << err_buffer.str();
  EXPECT_TRUE(summary_has(err_buffer.str(), "sim:1.0", "SN-b", "stopped")) << err_buffer.str();
  EXPECT_THAT(out_buffer.str(), Not(HasSubstr("Done... Success!")));
  EXPECT_EQ(run_cli({board(folder, "a"), board(folder, "b"), "--all", "program", dat}).status, kExitOk);
}

}  // namespace
}  // namespace updater::cli

namespace updater::cli {
namespace {

// spi-read on several programmers: each writes the file its pattern names
// for it, with what its own flash holds; a name that would be one file for
// two programmers is refused before any transfer.
TEST(GangRead, EachProgrammerReadsIntoItsOwnFile) {
  TempFolder folder;
  const std::string a = "--sim=usb_serial=A/1,board=" + folder.file("a");
  const std::string b = "--sim=usb_serial=B,board=" + folder.file("b");
  const std::string pattern = folder.file("flash-{serial}-{n}-{path}.bin");
  // Different flash contents: a chip serial written on one board only.
  ASSERT_EQ(run_cli({"--sim=serial=ONLY-A,board=" + folder.file("a"), "chip-serial"}).status, kExitOk);

  const auto r = run_cli({a, b, "--all", "spi-read", pattern, "--offset", "0x1F0000", "--length", "16"});
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const auto first = updater::testing::read_bytes(folder.file("flash-A_1-1-sim_0.0.bin"));
  const auto second = updater::testing::read_bytes(folder.file("flash-B-2-sim_1.0.bin"));
  EXPECT_EQ(std::string(first.begin(), first.begin() + 6), "ONLY-A");
  EXPECT_EQ(std::string(second.begin(), second.begin() + 9), "SN-000001");

  for (const std::string& same : {folder.file("flash.bin"), folder.file("x/../flash-{n}.bin/../flash.bin")}) {
    const auto refused = run_cli({a, b, "--all", "spi-read", same, "--length", "16"});
    EXPECT_EQ(refused.status, kExitUsage) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr("spi-read: sim:0.0 and sim:1.0 would both write "));
    EXPECT_THAT(refused.err, Not(HasSubstr("Connected")));
  }
  // Two programmers without a serial number would share "{serial}".
  const auto unnamed = run_cli({"--sim", "--sim", "--all", "spi-read", folder.file("{serial}.bin"), "--length", "16"});
  EXPECT_EQ(unnamed.status, kExitUsage) << unnamed.err;
  EXPECT_FALSE(std::filesystem::exists(folder.file("none.bin")));
}

}  // namespace
}  // namespace updater::cli
