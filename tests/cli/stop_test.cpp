// Ctrl-C and SIGTERM during a command, end to end: a real signal reaches the
// CLI's handler in the middle of an operation on a simulated board; the
// operation stops at its next safe point, the CLI says what state the device
// is in and what to run next, exits with 130, and running the command again
// succeeds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/cli.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/run_program.h"
#include "support/trigger_buffer.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

// Keeps what is written and raises `signal` when the first of `triggers`
// appears, again when the next one appears after it, and so on: a user
// pressing Ctrl-C when the screen shows it.
updater::testing::TriggerBuffer signalling_buffer(const std::vector<std::string>& triggers, int signal) {
  std::vector<updater::testing::TriggerBuffer::Trigger> actions;
  for (const std::string& text : triggers) actions.emplace_back(text, [signal] { std::raise(signal); });
  return updater::testing::TriggerBuffer(std::move(actions));
}

struct Interrupted {
  int status = -1;
  std::string out, err;
};

// Runs the CLI in-process; `trigger` is watched on the output stream when
// `on_output`, else on the error stream.
Interrupted run_interrupted(std::vector<std::string> args, std::vector<std::string> triggers, bool on_output,
                            int signal) {
  updater::testing::TriggerBuffer watched = signalling_buffer(triggers, signal);
  std::stringbuf plain;
  std::ostream out(on_output ? static_cast<std::streambuf*>(&watched) : &plain);
  std::ostream err(on_output ? static_cast<std::streambuf*>(&plain) : &watched);
  Interrupted r;
  r.status = testing::run_on(std::move(args), out, err);
  r.out = on_output ? watched.str() : plain.str();
  r.err = on_output ? plain.str() : watched.str();
  return r;
}

struct StopCase {
  const char* name;
  const char* board;
  const char* command;
  const char* file;
  const char* trigger;  // what the user sees when pressing Ctrl-C
  bool on_output;
  int signal;
  const char* state;
  const char* success;  // only a run to the end shows this
};

void PrintTo(const StopCase& row, std::ostream* os) { *os << row.name; }

std::vector<uint8_t> input_for(const StopCase& c) {
  if (std::string(c.command) == "program") return tools::build_dat(updater::testing::small_design());
  if (std::string(c.command) == "spi-write") return updater::testing::random_bytes(0x1C0000, 3);
  auto code = updater::testing::random_bytes(0x2800, 4);
  std::fill(code.begin(), code.begin() + 0x1000, uint8_t{0});
  return code;
}

// The command in the hint "stopped: STATE; run 'COMMAND' again"; empty
// when `line` is no such hint.
std::string hinted_command(const std::string& line, const std::string& state) {
  const std::string before = "stopped: " + state + "; run '";
  const std::string after = "' again";
  if (line.rfind(before, 0) != 0 || line.size() < before.size() + after.size() ||
      line.compare(line.size() - after.size(), after.size(), after) != 0)
    return "";
  return line.substr(before.size(), line.size() - before.size() - after.size());
}

#ifndef _WIN32
// Runs `command` as a shell runs a line typed into it, with usb-updater
// found on the PATH.
updater::testing::ProgramRun run_in_shell(const std::string& command) {
  std::vector<std::string> environment = updater::testing::current_environment();
  const std::string programs = std::filesystem::path(UPDATER_CLI_PROGRAM).parent_path().string();
  std::erase_if(environment, [](const std::string& e) { return e.rfind("PATH=", 0) == 0; });
  const char* path = std::getenv("PATH");
  environment.push_back("PATH=" + programs + ":" + (path ? path : "/usr/bin:/bin"));
  return updater::testing::run_program({"/bin/sh", "-c", command}, environment);
}
#endif

class CliStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(CliStop, StopsAtTheNextSafePointSaysWhatToRunAndExitsWith130) {
  const StopCase& c = GetParam();
  TempFolder folder;
  const std::string board = "--sim=" + std::string(c.board) + ",board=" + folder.file("board");
  const std::vector<uint8_t> input = input_for(c);
  const std::string file = folder.write(c.file, input);

  const auto r = run_interrupted({board, c.command, file}, {c.trigger}, c.on_output, c.signal);
  EXPECT_EQ(r.status, kExitStopped) << r.err;
  EXPECT_THAT(r.err, HasSubstr("usb-updater: stopping at the next safe point"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr(c.success)));
  EXPECT_THAT(r.out, HasSubstr("Stopped: " + std::string(c.state) + "."));
  const auto err = split_lines(r.err);
  ASSERT_GE(err.size(), 2u);
  // The hint keeps the board and its settings, so it runs as printed.
  const std::string command = hinted_command(err[err.size() - 2], c.state);
  EXPECT_EQ(command, "usb-updater " + board + " " + c.command + " " + file) << err[err.size() - 2];
  EXPECT_EQ(err.back(), "usb-updater: " + std::string(c.command) + " " + file + " on sim:0.0: stopped");

#ifndef _WIN32  // the hint is run as printed by a POSIX shell
  const auto again = run_in_shell(command);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_THAT(again.out + again.err, HasSubstr(c.success));
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliStop,
    ::testing::Values(
        StopCase{"program", "idcode=0x049011CF", "program", "top.dat", "progress: 20%", false, SIGINT,
                 "the FPGA array is erased and partly programmed", "Done... Success!"},
        StopCase{"program_sigterm", "idcode=0x049011CF", "program", "top.dat", "status: Verifying FPGA Array...", false,
                 SIGTERM, "the FPGA array is programmed but not verified, and its RLOCK is not programmed",
                 "Done... Success!"},
        StopCase{"spi_write", "mode=jtag", "spi-write", "image.spi", "progress: 50%", false, SIGINT,
                 "the SPI flash holds the new image from 0x000000 to 0x0DFFFF and is erased from 0x0E0000 to "
                 "0x1BFFFF",
                 "status: Done..."},
        StopCase{"fw_update", "mode=bootloader", "fw-update", "code.upd", "Page 64 of 64 done", true, SIGINT,
                 "the programmer's code is erased and the new code written below 1000h; the new code was not "
                 "started and the programmer stays in firmware update mode",
                 "Code started"}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// What the stopped runs left on the board: the rows written before the stop,
// the flash erased past it, the programmer still in firmware update mode.
TEST(CliStopBoard, TheBoardHoldsWhatWasDoneBeforeTheStop) {
  TempFolder folder;
  const std::string board = "board=" + folder.file("board");
  const std::vector<uint8_t> image = updater::testing::random_bytes(0x1C0000, 3);
  const std::string spi = folder.write("image.spi", image);
  ASSERT_EQ(run_interrupted({"--sim=" + board, "spi-write", spi}, {"progress: 50%"}, false, SIGINT).status, kExitStopped);
  const auto flash = updater::testing::read_bytes(folder.file("board/spi-flash.bin"));
  ASSERT_EQ(flash.size(), 0x200000u);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 0xE0000, flash.begin()));
  EXPECT_TRUE(std::all_of(flash.begin() + 0xE0000, flash.begin() + 0x1C0000, [](uint8_t b) { return b == 0xFF; }));

  std::vector<uint8_t> code = updater::testing::random_bytes(0x2800, 4);
  const std::string upd = folder.write("code.upd", code);
  const std::string boot = "--sim=mode=bootloader," + board;
  ASSERT_EQ(run_interrupted({boot, "fw-update", upd}, {"Page 64 of 64 done"}, true, SIGINT).status, kExitStopped);
  const auto listed = run_cli({boot, "list"});
  EXPECT_THAT(listed.out, HasSubstr("Firmware update mode"));
  const auto memory = updater::testing::read_bytes(folder.file("board/programmer-code.bin"));
  ASSERT_GT(memory.size(), 0x1000u);
  EXPECT_TRUE(std::all_of(memory.begin() + 0x1000, memory.end(), [](uint8_t b) { return b == 0xFF; }));
}

// A stop in the middle of several steps ends the run there: the steps
// before it are done, the hint runs the stopped step and those after it.
TEST(CliStopSteps, TheHintRunsTheStoppedStepAndThoseAfterIt) {
  TempFolder folder;
  const std::string board = "--sim=idcode=0x049011CF,serial=S1,board=" + folder.file("board");
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const auto r = run_interrupted({board, "idcode", "+", "program", dat, "+", "chip-serial"}, {"progress: 20%"}, false,
                                 SIGINT);
  EXPECT_EQ(r.status, kExitStopped) << r.err;
  EXPECT_THAT(r.err, HasSubstr("usb-updater: idcode on sim:0.0: success"));
  EXPECT_THAT(r.out, Not(HasSubstr("Chip serial")));
  const auto err = split_lines(r.err);
  ASSERT_GE(err.size(), 2u);
  EXPECT_EQ(err.back(), "usb-updater: 3 steps on sim:0.0: stopped at step 2 (program " + dat + ")");
  const std::string state = "the FPGA array is erased and partly programmed";
  const std::string command = hinted_command(err[err.size() - 2], state);
  EXPECT_EQ(command, "usb-updater " + board + " program " + dat + " + chip-serial") << err[err.size() - 2];
#ifndef _WIN32
  const auto again = run_in_shell(command);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("Chip serial: S1"));
#endif
}

// A read stops between two of its chunks and leaves no file: a file that
// is there looks whole.
TEST(CliStopRead, AStoppedReadLeavesNoFile) {
  TempFolder folder("read back");
  const std::string out = folder.file("out.bin");
  const auto r = run_interrupted({"-v", "--sim=jedec=0xEF4010", "--fast-link", "spi-read", out, "--length", "0x4000"},
                                 {"progress: 24%"}, false, SIGINT);
  EXPECT_EQ(r.status, kExitStopped) << r.err;
  const std::string state =
      "the SPI flash is unchanged; 4080 of 16384 bytes were read, and " + out + " was not written";
  EXPECT_THAT(r.out, HasSubstr("Stopped: " + state + "."));
  const auto err = split_lines(r.err);
  ASSERT_GE(err.size(), 2u);
  // The options that matter come back, and the path with its space stays
  // one word.
  const std::string command = hinted_command(err[err.size() - 2], state);
  EXPECT_EQ(command, "usb-updater -v --sim=jedec=0xEF4010 --fast-link spi-read \"" + out + "\" --length=0x4000")
      << err[err.size() - 2];
  EXPECT_EQ(err.back(), "usb-updater: spi-read " + out + " --length=0x4000 on sim:0.0: stopped");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "no temporary file is left";

#ifndef _WIN32  // the hint is run as printed by a POSIX shell
  const auto again = run_in_shell(command);
  EXPECT_EQ(again.exit_status, 0) << again.err;
  EXPECT_EQ(updater::testing::read_bytes(out).size(), 0x4000u);
#endif
}

// A file name goes into the stop state and the cause as the user typed it,
// in UTF-8, whether or not the window's code page has its letters; only the
// log's lines are in that code page ("?" for a letter it lacks).
TEST(CliStop, AReadsStateAndCauseNameItsFileAsTyped) {
  for (const char* name : {"\xC3\xA9.bin", "\xE2\x98\x83.bin"}) {  // é.bin; a snowman, outside Windows-1252
    TempFolder folder;
    const std::string out = folder.file(name);
    const auto stopped =
        run_interrupted({"--sim", "spi-read", out, "--length", "0x8000"}, {"progress: 24%"}, false, SIGINT);
    EXPECT_EQ(stopped.status, kExitStopped) << name;
    EXPECT_THAT(stopped.err, HasSubstr("stopped: the SPI flash is unchanged; 8160 of 32768 bytes were read, and " +
                                       out + " was not written"))
        << name;
    EXPECT_FALSE(std::filesystem::exists(out)) << name;

#ifndef _WIN32
    // A read whose file cannot take its bytes: files of this process may
    // grow to 2 KiB only.
    testing::CliResult failed;
    {
      const updater::testing::FileSizeLimit limit(2048);
      failed = run_cli({"--sim", "spi-read", out, "--length", "0x8000"});
    }
    EXPECT_EQ(failed.status, kExitFailed) << name;
    EXPECT_EQ(split_lines(failed.err).back(), "usb-updater: spi-read " + out +
                                                  " --length=0x8000 on sim:0.0: failed: cannot write " + out +
                                                  ".partial: File too large")
        << name;
    EXPECT_FALSE(std::filesystem::exists(out)) << name;
#endif
  }
}

// How a second Ctrl-C ends the program, as it would without a handler:
// killed by the signal on Linux; on Windows with status 3, the C runtime's
// default action.
#ifdef _WIN32
const auto ended_at_once = ::testing::ExitedWithCode(3);
#else
const auto ended_at_once = ::testing::KilledBySignal(SIGINT);
#endif

// A second Ctrl-C, pressed when the CLI says it is stopping, does not wait
// for the safe point: the program ends at once.
TEST(CliStopDeathTest, ASecondSignalEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  EXPECT_EXIT(run_interrupted({"--sim=idcode=0x049011CF", "program", dat}, {"progress: 20%", "stopping at the next"},
                              false, SIGINT),
              ended_at_once, "");
}

// A second Ctrl-C in the middle of a read ends the program before the read
// can clean up after itself; its partial file goes all the same.
TEST(CliStopDeathTest, ASecondSignalDuringAReadLeavesNoPartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a death test starts a new process on Windows, which reads into a folder of its own";
#endif
  // Forked where it stands, so that the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  TempFolder folder;
  const std::string out = folder.file("out.bin");
  EXPECT_EXIT(run_interrupted({"--sim", "spi-read", out, "--length", "0x4000"}, {"progress: 24%", "stopping at the next"},
                              false, SIGINT),
              ended_at_once, "");
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "a partial file is left";
}

}  // namespace
}  // namespace updater::cli
