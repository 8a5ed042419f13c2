// Several steps in one run ("program top.dat + spi-write img.spi + ..."),
// end to end on a simulated board: each step ends with its own outcome
// line, the run stops at the first step that does not succeed, the run's
// outcome names that step, and the board holds what the steps before it
// did and nothing of those after it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/arguments.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

TEST(StepArguments, APlusEndsAStepAndEngineArgumentsEndThereToo) {
  const Result<Invocation> parsed = parse_arguments({"usb-updater", "--sim", "engine", "-aprogram", "--sim", "top.dat",
                                                     "+", "spi-write", "img.spi", "--verify", "+", "chip-serial", "-q"});
  ASSERT_TRUE(parsed) << parsed.cause();
  const Invocation& inv = *parsed;
  const std::vector<Step> steps = steps_of(inv);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].command, "engine");
  EXPECT_EQ(steps[0].args, (std::vector<std::string>{"-aprogram", "--sim", "top.dat"}));
  EXPECT_EQ(steps[1].command, "spi-write");
  EXPECT_EQ(steps[1].args, (std::vector<std::string>{"img.spi", "--verify"}));
  EXPECT_EQ(steps[2].command, "chip-serial");
  EXPECT_TRUE(steps[2].args.empty());
  EXPECT_TRUE(inv.quiet);

  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"usb-updater", "idcode", "+"}, {"usb-updater", "idcode", "+", "-q"}}) {
    const Result<Invocation> none = parse_arguments(bad);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.cause(), "a '+' at the end: a command should follow it");
  }
}

// A step that cannot run as given is refused with the others, before any
// transfer, naming the step.
TEST(StepArguments, AStepsBadArgumentsAreRefusedBeforeAnyStepRuns) {
  TempFolder folder;
  const std::string board = "--sim=board=" + folder.file("b");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{board, "idcode", "+", "frob"}, "usb-updater: step 2: unknown command 'frob'"},
      {{board, "idcode", "+", "spi-write", folder.file("none.spi")}, "usb-updater: step 2 (spi-write): no such file: "},
      {{board, "led", "on", "+", "led", "blue"}, "usb-updater: step 2 (led): led takes 'on' or 'off'"},
      {{board, "--json", "program", folder.file("x.dat")}, "option --json is for 'list', the commands that read a value (idcode, spi-id, chip-serial)"},
  };
  for (const Case& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.message));
    EXPECT_THAT(r.err, Not(HasSubstr("Connected")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("b") + "/fpga-array.bin"));
  }
}

struct StepsCase {
  const char* name;
  const char* board;                   // more --sim options
  std::vector<std::string> words;      // @D the design, @O another design, @S an SPI image, @U a firmware image, @R a file to read into
  std::vector<std::string> verdicts;   // what the outcome line of each step that ran says
  std::string run_verdict;             // the end of the run's line
  int status;
  bool programmed;                     // the board holds the design at the end
  bool flash_written;                  // ... and the SPI image
};

void PrintTo(const StepsCase& row, std::ostream* os) { *os << row.name; }

class Steps : public ::testing::TestWithParam<StepsCase> {};

TEST_P(Steps, EachStepEndsWithItsOutcomeAndTheRunStopsAtTheFirstThatFails) {
  const StepsCase& c = GetParam();
  TempFolder folder;
  const std::string design = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::string other = folder.write("other.dat", tools::build_dat(updater::testing::small_design(2)));
  const std::vector<uint8_t> image = updater::testing::random_bytes(0x800, 7);
  const std::string spi = folder.write("img.spi", image);
  auto code = updater::testing::random_bytes(0x1400, 4);
  std::fill(code.begin(), code.begin() + 0x1000, uint8_t{0});
  const std::string upd = folder.write("code.upd", code);
  const std::string read = folder.file("read.bin");
  std::string board = "--sim=" + std::string(updater::testing::kSmallPartOption) + ",board=" + folder.file("b");
  if (*c.board) board += std::string(",") + c.board;

  std::vector<std::string> args{board};
  std::size_t total = 1;
  for (const std::string& w : c.words) {
    args.push_back(w == "@D" ? design : w == "@O" ? other : w == "@S" ? spi : w == "@U" ? upd : w == "@R" ? read : w);
    if (w == "+") ++total;
  }
  const auto r = run_cli(args);
  EXPECT_EQ(r.status, c.status) << r.err;

  std::vector<std::string> outcome_lines;
  for (const std::string& line : split_lines(r.err))
    if (line.rfind("usb-updater: ", 0) == 0) outcome_lines.push_back(line);
  ASSERT_EQ(outcome_lines.size(), c.verdicts.size() + 1) << r.err;
  for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
    const std::string& line = outcome_lines[i];
    EXPECT_THAT(line, HasSubstr(c.verdicts[i]));
  }
  EXPECT_THAT(outcome_lines.back(),
              StartsWith("usb-updater: " + std::to_string(total) + " steps on sim:0.0: " + c.run_verdict));

  // What landed on the board.
  EXPECT_EQ(run_cli({board, "verify", design}).status == kExitOk, c.programmed);
  EXPECT_EQ(run_cli({board, "spi-verify", spi}).status == kExitOk, c.flash_written);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, Steps,
    ::testing::Values(
        StepsCase{"every_reading_and_pin_command",
                  "",
                  {"idcode", "+", "led", "on", "+", "pin", "tms", "0", "tck", "0", "+", "spi-id", "+", "chip-serial",
                   "+", "program", "@D", "+", "verify", "@D", "+", "engine", "-adevice_info", "@D", "+", "spi-read",
                   "@R", "--length", "0x100", "+", "list"},
                  {"success", "success", "success", "success", "success", "success", "success", "success",
                   "256 bytes read from sim:0.0: success", "success"},
                  "success",
                  0,
                  true,
                  false},
        StepsCase{"write_the_flash_and_check_it",
                  "",
                  {"program", "@D", "+", "spi-write", "@S", "--verify", "+", "spi-verify", "@S"},
                  {"success", "1835008 bytes written and 2048 verified to sim:0.0: success",
                   "2048 bytes verified on sim:0.0: success"},
                  "success",
                  0,
                  true,
                  true},
        StepsCase{"first_fails",
                  "",
                  {"fw-update", "@U", "+", "program", "@D", "+", "chip-serial"},
                  {"failed: \"Update Programmer Firmware\" is not available: the programmer is not in firmware update "
                   "mode (sim:0.0 is in JTAG programmer mode)"},
                  "failed: step 1 (fw-update " /* the file's path follows */,
                  1,
                  false,
                  false},
        StepsCase{"middle_fails",
                  "",
                  {"program", "@D", "+", "verify", "@O", "+", "chip-serial"},
                  {"success", "failed: the FPGA differs from the DAT file (error 11)"},
                  "failed: step 2 (verify ",
                  1,
                  true,
                  false},
        StepsCase{"last_fails",
                  "",
                  {"program", "@D", "+", "idcode", "+", "spi-verify", "@S"},
                  {"success", "success", "bytes differ, the first at 0x000000"},
                  "failed: step 3 (spi-verify ",
                  1,
                  true,
                  false},
        // The programmer comes back under a new path once its new code
        // runs: the steps stay on the connection they began on.
        StepsCase{"after_a_firmware_update",
                  "mode=bootloader",
                  {"fw-update", "@U", "+", "idcode"},
                  {"1024 bytes written to sim:0.0: success",
                   "failed: \"Read JTAG ID Code\" is not available: no programmer in JTAG programmer mode was found "
                   "(sim:0.0 is in firmware update mode)"},
                  "failed: step 2 (idcode): \"Read JTAG ID Code\" is not available: no programmer in JTAG programmer "
                  "mode was found (sim:0.0 is in firmware update mode)",
                  1,
                  false,
                  false}),
    [](const ::testing::TestParamInfo<StepsCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater::cli

namespace updater::cli {
namespace {

// --json: standard output holds one object per programmer with the values
// read, and the log moves to standard error.
TEST(StepsJson, OneObjectPerProgrammerWithTheValuesRead) {
  const auto one = testing::run_cli({"--sim=serial=SN-7,usb_serial=U1", "--json", "idcode", "+", "chip-serial"});
  EXPECT_EQ(one.status, kExitOk) << one.err;
  const auto lines = testing::split_lines(one.out);
  ASSERT_EQ(lines.size(), 1u) << one.out;
  EXPECT_THAT(lines[0], ::testing::StartsWith("{\"programmer\": \"sim:0.0\", \"path\": \"sim:0.0\", \"serial_number\": "
                                              "\"U1\", \"result\": \"success\", \"reason\": null, \"seconds\": "));
  EXPECT_THAT(lines[0], HasSubstr("\"idcode\": \"023261CF\", \"chip_serial\": \"SN-7\", \"steps\": [{\"command\": "
                                  "\"idcode\", \"result\": \"success\", \"reason\": null, \"seconds\": "));
  EXPECT_THAT(one.err, HasSubstr("FPGA ID Code: 023261CF\n"));

  const auto several = testing::run_cli({"--sim=serial=A", "--sim=serial=B", "--all", "--json", "chip-serial"});
  EXPECT_EQ(several.status, kExitOk) << several.err;
  EXPECT_THAT(several.out, HasSubstr("\"programmer\": \"sim:0.0\""));
  EXPECT_THAT(several.out, HasSubstr("\"transfers\": 165, \"chip_serial\": \"A\"}"));
  EXPECT_THAT(several.out, HasSubstr("\"transfers\": 165, \"chip_serial\": \"B\"}"));

  // A failed read has no value; the reason names the step.
  const auto failed = testing::run_cli({"--sim=unplug_after=100", "--json", "idcode", "+", "chip-serial"});
  EXPECT_EQ(failed.status, kExitFailed);
  EXPECT_THAT(failed.out, HasSubstr("\"result\": \"failed\", \"reason\": \"step 2 (chip-serial): the programmer did "
                                    "not answer (request 101 could not be sent)\""));
  EXPECT_THAT(failed.out, Not(HasSubstr("chip_serial")));
  EXPECT_THAT(failed.out, HasSubstr("\"idcode\": \"023261CF\""));
}

}  // namespace
}  // namespace updater::cli
