// End to end: the CLI on simulated boards.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "engine/engine.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/regex_matchers.h"
#include "support/sim_fixture.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using updater::testing::MatchesRegex;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;

using updater::testing::read_bytes;
using updater::testing::read_lines;
using updater::testing::TempFolder;

// All of standard output is compared, so an extra line or a missing newline fails here just as a
// wrong code does. 0x00000001 is the edge case: only its first bit is set and it still counts as
// an IDCODE, while 0x00000002 in the next test does not.
TEST(CliIdcode, PrintsTheBoardsIdcodeAsTheWindowLogsIt) {
  for (const char* idcode : {"0x023261CF", "0x0253A1CF", "0x00000001"}) {
    const auto r = run_cli({"--sim=idcode=" + std::string(idcode), "idcode"});
    EXPECT_EQ(r.status, 0) << r.err;
    char expected[40];
    // std::stoul with base 16 skips the "0x", and %08lX pads to eight digits, so "0x00000001"
    // becomes "FPGA ID Code: 00000001". With the newline and the terminating zero that takes 24 of
    // the 40 bytes.
    std::snprintf(expected, sizeof expected, "FPGA ID Code: %08lX\n", std::stoul(idcode, nullptr, 16));
    EXPECT_EQ(r.out, expected);
  }
}

// A chain with no device on it reads as a steady TDO level; no IDCODE
// looks like that, and no job finds a part in it.
TEST(CliIdcode, AnIdcodeNoJtagDeviceGivesFailsAndSaysWhatTdoDid) {
  // The board text is what follows "--sim=". The reason has to turn up word for word in three
  // places: the error line of "idcode", its outcome on standard error, and the end of the outcome
  // of "program".
  struct Case {
    const char* board;
    const char* reason;
  };
  const Case cases[] = {
      {"tdo=low", "no JTAG device answered (IDCODE 00000000: TDO stays low)"},
      {"tdo=high", "no JTAG device answered (IDCODE FFFFFFFF: TDO stays high)"},
      {"idcode=0x00000002", "no JTAG device answered (IDCODE 00000002: its first bit is 0, which no IDCODE has)"},
  };
  TempFolder dir;
  const std::string dat = dir.write("top.dat", tools::build_dat(updater::testing::small_design()));
  for (const Case& c : cases) {
    const auto idcode = run_cli({std::string("--sim=") + c.board, "idcode"});
    EXPECT_EQ(idcode.status, kExitFailed) << c.board;
    EXPECT_THAT(idcode.out, HasSubstr("Error: " + std::string(c.reason) + ". Check that the target board is powered"));
    EXPECT_THAT(idcode.out, Not(HasSubstr("FPGA ID Code:")));
    // The comparison is for the whole last line, so the outcome ends with the reason. The advice
    // about the board's power belongs to the line on standard output alone.
    EXPECT_EQ(split_lines(idcode.err).back(), "usb-updater: idcode on sim:0.0: failed: " + std::string(c.reason));

    // A job reports the silent chain under error 6, the same number as a wrong part in the next
    // test. Only the text after the number tells the two apart, so it is checked in full.
    const auto program = run_cli({std::string("--sim=") + c.board, "program", dat});
    EXPECT_EQ(program.status, kExitFailed) << c.board;
    EXPECT_EQ(split_lines(program.err).back(), "usb-updater: program " + dat +
                                                    " on sim:0.0: failed: the FPGA is not the part of the DAT file "
                                                    "(error 6): " + c.reason);
  }
}

// The small design is made for 049011CF and the board answers 023261CF. Both jobs have to stop on
// that difference, and the outcome names the board's code first and the file's second.
TEST(CliProgram, AWrongPartsCauseNamesBothIdcodes) {
  TempFolder dir;
  const std::string dat = dir.write("top.dat", tools::build_dat(updater::testing::small_design()));
  for (const char* command : {"program", "verify"}) {
    const auto r = run_cli({"--sim=idcode=0x023261CF", command, dat});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(split_lines(r.err).back(), "usb-updater: " + std::string(command) + " " + dat +
                                             " on sim:0.0: failed: the FPGA is not the part of the DAT file (error "
                                             "6): the FPGA answers 023261CF, the file is for 049011CF");
    // The engine's own lines stay as they are.
    EXPECT_THAT(r.out, HasSubstr("ERROR: JTAG ID CODE Mismatch"));
  }
}

// The window's log is Windows-1252 text; the CLI prints it as UTF-8.
TEST(CliChipSerial, PrintsTheSerialAsUtf8) {
  // The literal is split before the "5" because a hex escape takes every hex digit that follows
  // it, and "\x805" would be one escape too large for a char. In Windows-1252 the byte E9 is an
  // accented e, in UTF-8 C3 A9, and 80 is the euro sign, in UTF-8 E2 82 AC.
  const auto r = run_cli({"--sim=serial=Caf\xE9 \x80" "5", "chip-serial"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Chip serial: Caf\xC3\xA9 \xE2\x82\xAC" "5\n");
}

TEST(CliTrace, HoldsExactlyTheTransfersOfTheRunInTheLinkFormat) {
  TempFolder dir;
  const auto r = run_cli({"--sim=idcode=0x0253A1CF", "--trace", dir.file("idcode.trace"), "idcode"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = read_lines(dir.file("idcode.trace"));

  // The same operations on the window model over the same board.
  updater::testing::SimRig rig("idcode=0x0253A1CF");
  // The rig records its own trace, its connection included, so the two lists can be equal only if
  // the CLI adds no transfer, drops none and keeps their order.
  ASSERT_TRUE(rig.form().act_jtag_read_IDExecute().succeeded());
  EXPECT_EQ(lines, rig.trace);

  const std::string byte = "[0-9A-F]{2}";
  // A request line holds 64 bytes, the leading 01 and 63 more; a reply line holds 63, the leading
  // 02 and 62 more. regex_match needs the whole line to fit, so a short, long or lower-case line
  // ends up in the failure branch below.
  const std::regex request("> 01( " + byte + "){63}");
  const std::regex reply("< 02( " + byte + "){62}");
  int requests = 0, replies = 0;
  for (const std::string& line : lines) {
    if (std::regex_match(line, request))
      ++requests;
    else if (std::regex_match(line, reply))
      ++replies;
    else
      ADD_FAILURE() << "not a trace line: " << line;
  }
  // The connection asks the version (one request and reply) and sets the
  // pins (two requests); the IDCODE read is 83 requests and 32 replies.
  EXPECT_EQ(requests, 3 + 83);
  EXPECT_EQ(replies, 1 + 32);
  ASSERT_FALSE(lines.empty());
  // The first transfer is the version request: 01 11 and 62 zeros, again 64 bytes.
  EXPECT_THAT(lines.front(), MatchesRegex("> 01 11( 00){62}"));
}

// Byte for byte what a run on Linux writes, on every system: one line end
// each, "\n" (no "\r\n" on Windows).
TEST(CliTrace, TheFileHoldsTheSameBytesOnEverySystem) {
  TempFolder dir;
  const auto r = run_cli({"--sim", "--trace", dir.file("led.trace"), "led", "on"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Builds one trace line from its meaningful bytes and the number of zero bytes that fill it up.
  // The count depends on the start: "01 11" needs 62 to reach 64 bytes, "01 18 01 7F" needs 60,
  // and the reply "02 01 04" needs 60 to reach 63.
  const auto line = [](const char* start, int zeros) {
    std::string text = start;
    for (int i = 0; i < zeros; ++i) text += " 00";
    return text + "\n";
  };
  // The first four lines come from the connection: the version request, its reply and the pins set
  // twice. The last is the LED command itself, whose pin byte 77 is 7F with bit 3 (value 8)
  // cleared.
  const std::string expected = line("> 01 11", 62) + line("< 02 01 04", 60) + line("> 01 18 01 7F", 60) +
                               line("> 01 18 01 7F", 60) + line("> 01 18 01 77", 60);
  // Read as raw bytes rather than as lines, so that the line ends take part in the comparison.
  const std::vector<uint8_t> bytes = read_bytes(dir.file("led.trace"));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// A trace that cannot be opened counts as a bad command line, hence the usage status and not the
// one for a failed job. The empty standard output shows that "idcode" never got as far as its
// result.
TEST(CliTrace, AnUnwritableTraceFileStopsTheRunBeforeAnyTransfer) {
  const auto r = run_cli({"--sim", "--trace", "/nonexistent-folder/x.trace", "idcode"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_THAT(r.err, HasSubstr("cannot open trace file /nonexistent-folder/x.trace"));
  EXPECT_EQ(r.out, "");

  // A folder is named as one on every system (Windows calls it a denied access).
  TempFolder dir;
  const auto folder = run_cli({"--sim", "--trace", dir.path().string(), "idcode"});
  EXPECT_EQ(folder.status, kExitUsage);
  // The newline in the expected text pins the end of the message: nothing may follow the system's
  // reason on that line.
  EXPECT_THAT(folder.err, HasSubstr("cannot open trace file " + dir.path().string() + ": Is a directory\n"));
  EXPECT_EQ(folder.out, "");
}

TEST(CliLed, SendsThePinByteWithTheLedBitAsTheLastRequest) {
  struct Case {
    const char* level;
    const char* payload;
  };
  // The two pin bytes differ in bit 3 only, and the LED is on when that bit is 0: 77 is 0111 0111,
  // 7F is 0111 1111.
  for (const Case& c : {Case{"on", "18 01 77"}, Case{"off", "18 01 7F"}}) {
    TempFolder dir;
    // Here --trace stands after the command and its argument, while the tests above put it in
    // front; both orders have to work.
    const auto r = run_cli({"--sim", "led", c.level, "--trace", dir.file("t")});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = read_lines(dir.file("t"));
    ASSERT_FALSE(lines.empty());
    std::string expected = std::string("> 01 ") + c.payload;
    for (int i = 0; i < 60; ++i) expected += " 00";
    EXPECT_EQ(lines.back(), expected) << c.level;
  }
}

// The pin byte 7C is 7F with its two lowest bits cleared, one for each pin set to 0 on the command
// line. The last request therefore carries both levels together.
TEST(CliPin, TmsLowReachesThePinsWithTheFollowingTckItem) {
  TempFolder dir;
  const auto r = run_cli({"--sim", "--trace", dir.file("t"), "pin", "tms", "0", "tck", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto lines = read_lines(dir.file("t"));
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), MatchesRegex("> 01 18 01 7C( 00){60}"));
}

// The columns are path, mode, vendor and product id, serial and version, with two spaces between
// them. The board options show up in the text: fw=5 gives "v 1.5", bl=2 gives "v 1.2", vid
// replaces the first id, and a board without a serial is listed as "none".
TEST(CliList, ShowsPathModeIdsSerialAndVersionOfEveryProgrammer) {
  const auto jtag = run_cli({"list", "--sim=mode=jtag,fw=5,usb_serial=PRG-0042"});
  EXPECT_EQ(jtag.status, 0) << jtag.err;
  EXPECT_EQ(jtag.out, "sim:0.0  JTAG Programmer mode (FPGA/SPI)  04D8:BEEF  PRG-0042  Programmer Firmware v 1.5\n");

  const auto boot = run_cli({"list", "--sim=mode=bootloader,bl=2,vid=0x1234"});
  EXPECT_EQ(boot.status, 0) << boot.err;
  EXPECT_EQ(boot.out, "sim:0.0  Firmware update mode  1234:DEAD  none  Updater v 1.2\n");

  const auto both = run_cli({"--sim=mode=bootloader", "--sim=mode=jtag", "list"});
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(split_lines(both.out).size(), 2u) << both.out;
}

// The paths are taken from the output of "list", as a user would do it. Each run builds its
// simulated boards anew, so this relies on the same --sim options in the same order getting the
// same paths again.
TEST(CliDevice, OnlyTheListedPathIsUsed) {
  const auto list = run_cli({"--sim=mode=bootloader", "--sim=mode=jtag,idcode=0x11111111", "list"});
  ASSERT_EQ(list.status, 0) << list.err;
  const auto lines = split_lines(list.out);
  ASSERT_EQ(lines.size(), 2u);
  // The path is the first column and holds no space, so the text up to the first space is all of
  // it.
  const std::string boot_path = lines[0].substr(0, lines[0].find(' '));
  const std::string jtag_path = lines[1].substr(0, lines[1].find(' '));

  const auto jtag = run_cli({"--sim=mode=bootloader", "--sim=mode=jtag,idcode=0x11111111", "--device", jtag_path, "idcode"});
  EXPECT_EQ(jtag.status, 0) << jtag.err;
  EXPECT_EQ(jtag.out, "FPGA ID Code: 11111111\n");

  // The bootloader alone: the JTAG action is not available.
  const auto boot = run_cli({"--sim=mode=bootloader", "--sim=mode=jtag", "--device=" + boot_path, "idcode"});
  EXPECT_EQ(boot.status, kExitFailed);
  EXPECT_THAT(boot.err, HasSubstr("no programmer in JTAG programmer mode"));

  // A path that matches nothing is a failed run and not a usage error, since the command line
  // itself is well formed. The message repeats the path that was asked for.
  const auto none = run_cli({"--sim", "--device", "sim:none", "list"});
  EXPECT_EQ(none.status, kExitFailed);
  EXPECT_THAT(none.err, HasSubstr("no programmer found"));
  EXPECT_THAT(none.err, HasSubstr("sim:none"));
}

TEST(CliActions, ADisabledActionFailsWithTheReasonAndSendsNothing) {
  struct Case {
    const char* board;
    std::vector<std::string> command;
    const char* message;
  };
  TempFolder dir;
  // The file has to exist: a missing one makes "spi-write" end with the usage status, as the bad
  // command lines below show, and the reason for the disabled action would not be seen.
  const std::string file = dir.write_text("image.bin", "data");
  const Case cases[] = {
      {"mode=jtag", {"fw-update", file},
       "\"Update Programmer Firmware\" is not available: the programmer is not in firmware update mode"},
      {"mode=bootloader", {"idcode"}, "\"Read JTAG ID Code\" is not available: no programmer in JTAG programmer mode"},
      {"mode=bootloader", {"spi-write", file}, "\"Update SPI Flash\" is not available"},
      {"mode=bootloader", {"program", file}, "\"Update FPGA Code\" is not available"},
      {"mode=bootloader", {"led", "on"}, "\"Blue LED On\" is not available"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"--sim=" + std::string(c.board), "--trace", dir.file("op.trace")};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitFailed) << c.command[0];
    EXPECT_THAT(r.err, HasSubstr(c.message));

    // Only the connection went to the board.
    ASSERT_EQ(run_cli({"--sim=" + std::string(c.board), "--trace", dir.file("list.trace"), "list"}).status, 0);
    EXPECT_EQ(read_lines(dir.file("op.trace")), read_lines(dir.file("list.trace"))) << c.command[0];
  }
}

TEST(CliArguments, BadCommandLinesExitWithUsageStatus) {
  // Each row is wrong in one way: an unknown or incomplete board option, an unknown command or
  // program option, a missing, extra or invalid argument, a file that cannot be opened, or no
  // command at all. A valid --sim is given where the board is not the point, so that a missing
  // programmer cannot be the cause.
  const std::vector<std::vector<std::string>> cases = {
      {"--sim=nosuch=1", "list"},
      {"--sim=mode=usb", "list"},
      {"--sim=fw", "list"},
      {"--sim", "blink"},
      {"--sim", "led", "dim"},
      {"--sim", "pin", "tms"},
      {"--sim", "pin", "trst", "1"},
      {"--sim", "idcode", "extra"},
      {"--sim", "spi-write"},
      {"--sim", "spi-write", "/nonexistent-folder/image.spi"},
      {"--sim", "--bogus", "list"},
      {"--sim", "list", "--trace"},
      {"--sim"},
  };
  for (const auto& args : cases) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitUsage) << ::testing::PrintToString(args);
    EXPECT_THAT(r.err, HasSubstr("usb-updater: "));
    // Nothing may reach standard output, not even for "list" with an incomplete --trace after it:
    // the whole line is checked before the command runs.
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliHelp, DocumentsEveryCommandAndEverySimulatedBoardOption) {
  const auto r = run_cli({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* command : {"list", "idcode", "led on|off", "pin tms|tdi|tck 0|1", "spi-write FILE [--verify",
                              "spi-read FILE [--offset N] [--length N]", "spi-verify FILE [--padding]", "spi-id",
                              "chip-serial", "fw-update FILE", "program FILE.dat", "verify FILE.dat",
                              "engine ARG...", "--trace FILE", "--device PATH", "--sim[=OPTIONS]"})
    EXPECT_THAT(r.out, HasSubstr(command));
  // The board options are compared with the simulator's own help text, so a new one is covered
  // without a change here. A new command has to be added to the list above by hand.
  EXPECT_THAT(r.out, HasSubstr(sim::Board::options_help()));
  EXPECT_THAT(r.out, HasSubstr("'<!'"));
}

TEST(CliVersion, NamesTheProgramItsVersionAndTheRevisionItWasBuiltFrom) {
  // The first element spells out its type because the compiler cannot deduce one from bare inner
  // braces; the others then follow it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"version"}, {"--sim", "--version"}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, MatchesRegex("usb-updater " UPDATER_PROJECT_VERSION "\ngit revision: ([0-9a-f]+|unknown)\n"));
    EXPECT_EQ(r.err, "");
  }
}

// No --sim is given, and "-averify" stands before the help option: asking for help wins over the
// action, and no programmer is needed.
TEST(CliEngine, HelpShowsTheEnginesUsageAndActionsWithoutAProgrammer) {
  for (const char* help : {"-h", "--help"}) {
    const auto r = run_cli({"engine", "-averify", help});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("Usage:  fpga-engine [options] <filename>\n"));
    EXPECT_THAT(r.out, HasSubstr("    -a<action>  : specify action name\n"));
    EXPECT_THAT(r.out, HasSubstr(" read_idcode erase* erase_all* program* verify"));
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliEngine, HandsItsArgumentsToTheEngineAsTheyStand) {
  // An unknown option makes the engine print its usage text, as it always has.
  TempFolder dir;
  const std::string dat = dir.write("top.dat", tools::build_dat(updater::testing::small_design()));
  // The DAT file is a good one, so the outcome "no DAT file given" can only come from the engine
  // giving up at "-x". The status is that of a failed job, because the CLI leaves judging these
  // arguments to the engine.
  const auto r = run_cli({"--sim", "engine", "-x", engine::engine_file_argument(dat)});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_THAT(r.out, HasSubstr("Usage:  fpga-engine [options] <filename>"));
  EXPECT_THAT(split_lines(r.err).back(), HasSubstr("failed: no DAT file given"));
}

TEST(CliBoardFolder, TheBoardIsSavedAtTheEndOfARunThatChangedIt) {
  TempFolder dir;
  const std::filesystem::path board = dir.path() / "board";
  // The folder does not exist before this run, which creates it. Reading the IDCODE changes
  // nothing on the board, so no board contents are saved.
  const auto read = run_cli({"--sim=board=" + board.string(), "idcode"});
  EXPECT_EQ(read.status, 0) << read.err;
  // The lock file only, which every run on the folder holds.
  EXPECT_EQ(updater::testing::file_names(board), std::vector<std::string>{"board.lock"});
  const auto write = run_cli({"--sim=board=" + board.string(), "spi-write", dir.write_text("image.spi", "data")});
  EXPECT_EQ(write.status, 0) << write.err;
  EXPECT_FALSE(std::filesystem::is_empty(board));
}

// "program" and "verify" exit with the job's outcome: 0 only when the engine
// job ran and ended with no error.
TEST(CliFpgaJob, ExitStatusFollowsTheJobsOutcome) {
  TempFolder dir;
  // Both designs are for the same part and differ only in their seed. "verify" with the other file
  // thus gets past the IDCODE check and fails on the contents, with error 11 instead of 6.
  const auto design_file = [&](const char* name, uint64_t seed) {
    tools::DesignOptions options;
    options.idcode = 0x049011CF;  // the smallest part
    options.seed = seed;
    options.flashrom_mask = 0x01;
    const auto design = tools::make_design(options);
    EXPECT_TRUE(design) << design.cause();
    return dir.write(name, tools::build_dat(*design));
  };
  const std::string design = design_file("design.dat", 1);
  const std::string other = design_file("other.dat", 2);
  // A byte in front moves every field: the engine refuses the image.
  std::ofstream(dir.file("damaged.dat"), std::ios::binary) << "X" << std::ifstream(other, std::ios::binary).rdbuf();
  // The rows below share this folder, which carries the programmed design from one run to the
  // next. The IDCODE is that of the designs, so only the rows with another board meet a mismatch.
  const std::string board = "--sim=idcode=0x049011CF,board=" + dir.file("board");

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* text;  // in the output or the error stream
  };
  // The order matters: the first "verify" needs a blank board, the second needs the "program"
  // before it, and the one with the other design needs the first design still in place. The last
  // two rows use a board of another part without a folder.
  const Case cases[] = {
      {{board, "verify", design}, 1, ": failed: the FPGA differs from the DAT file (error 11)"},
      {{board, "program", design}, 0, "status: Done... Success!"},
      {{board, "verify", design}, 0, "status: Done... Success!"},
      {{board, "verify", other}, 1, "ERROR: 11"},
      {{board, "program", dir.file("damaged.dat")}, 1, "ERROR: 100"},
      {{board, "verify", dir.file("damaged.dat")}, 1, "status: Failed: damaged DAT file (error 100)"},
      {{"--sim=idcode=0x023261CF", "program", design}, 1, "ERROR: JTAG ID CODE Mismatch"},
      {{"--sim=idcode=0x023261CF", "verify", design}, 1,
       "status: Failed: the FPGA is not the part of the DAT file (error 6)"},
  };
  for (const Case& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    // The two streams are joined because some of the texts are lines of the job and others belong
    // to the outcome.
    EXPECT_THAT(r.out + r.err, HasSubstr(c.text)) << ::testing::PrintToString(c.args);
    if (c.status != 0) {
      // A failed run must not print the success line anywhere, so that the text and the exit
      // status cannot contradict each other.
      EXPECT_THAT(r.out + r.err, Not(HasSubstr("Done... Success!")));
    }
  }
}

}  // namespace
}  // namespace updater::cli
