// The command line as users of other programming tools expect it: the
// choice among several programmers, the listing, the output contract and
// its outcome line, and the refusals that protect the user's files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli/console.h"
#include "cli/device_list.h"
#include "cli/session.h"
#include "engine/engine.h"
#include "sim/board.h"
#include "sim/fpga_devices.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/regex_matchers.h"
#include "support/sim_fixture.h"

namespace updater::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using updater::testing::MatchesRegex;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

// The command's outcome is expected as the final line of standard error, so most checks go through
// here. Empty text gives an empty string instead of calling back() on an empty vector, and a
// silent run then fails as an ordinary mismatch.
std::string last_line(const std::string& text) {
  const auto lines = split_lines(text);
  return lines.empty() ? "" : lines.back();
}

// ---- several programmers ----------------------------------------------------------

// Two boards, each with a folder of its own; `args` follow.
std::vector<std::string> two_boards(const TempFolder& folder, std::vector<std::string> args) {
  // The order of the two options fixes the paths: FIRST becomes sim:0.0 and keeps its files in
  // folder a, SECOND becomes sim:1.0 with folder b. The expected messages and the folder checks
  // below rely on that pairing.
  std::vector<std::string> all = {"--sim=idcode=0x049011CF,usb_serial=FIRST,board=" + folder.file("a"),
                                  "--sim=idcode=0x049011CF,usb_serial=SECOND,board=" + folder.file("b")};
  // The board options come first and the command words last, so a caller may begin `args` with
  // further options such as --device and still end with the command and its own arguments.
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Every command that runs on one programmer, with the files it needs.
std::vector<std::vector<std::string>> single_board_commands(const TempFolder& folder) {
  // The input files really exist, so a refusal in these tests cannot be put down to a missing
  // file. They live in `folder`, which must outlive the use of the returned table.
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(4096, 1));
  const std::string upd = folder.write("code.upd", updater::testing::random_bytes(0x1800, 2));
  // The engine commands get the DAT path in the form engine_file_argument gives it, because the
  // engine takes an argument that begins with '/' for an option. The program and verify rows take
  // the plain path.
  const std::string rel = engine::engine_file_argument(dat);
  return {
      {"idcode"}, {"led", "on"}, {"pin", "tck", "0"}, {"spi-write", spi}, {"spi-read", folder.file("out.bin"), "--length=16"},
      {"spi-verify", spi}, {"spi-id"}, {"chip-serial"}, {"fw-update", upd}, {"program", dat}, {"verify", dat},
      {"engine", "-adevice_info", rel}, {"engine", "-aerase", rel}, {"remote-bitbang", "--port=0"},
  };
}

// The table is first checked against the program's own command list, then each row is run with two
// boards attached. The refusal has to come as a usage error with its complete text, and the trace
// file, output file and board folders show that nothing went further.
TEST(SeveralProgrammers, EveryCommandForOneProgrammerRefusesToChooseBeforeAnyTransfer) {
  TempFolder folder;
  const auto table = single_board_commands(folder);
  // The table holds every such command.
  for (const Command& command : commands()) {
    // Commands with another reach need no row here; list, for one, is expected to work with two
    // boards attached.
    if (command.reach != Reach::OneProgrammer) continue;
    // The first word of a row is the command name, which is what this lookup compares. A newly
    // added command for one programmer fails here by name until it gets a row in
    // single_board_commands.
    EXPECT_TRUE(std::any_of(table.begin(), table.end(), [&](const auto& c) { return c[0] == command.name; }))
        << command.name;
  }
  for (const auto& command : table) {
    std::vector<std::string> args = two_boards(folder, command);
    // The trace option goes in front of the board options, so it is read as an option of the run
    // and not as a word of the command. Its file serves as the witness: it would exist if the run
    // had got as far as opening the trace.
    args.insert(args.begin(), {"--trace", folder.file("trace")});
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitUsage) << command[0];
    EXPECT_EQ(r.out, "");
    std::string subject = "usb-updater:";
    // The refusal repeats the command with its arguments, so for {"pin", "tck", "0"} the subject
    // is "usb-updater: pin tck 0".
    for (const std::string& word : command) subject += " " + word;
    std::string choose = "usb-updater: choose one with --device PATH or --device SERIAL (e.g. --device sim:0.0)";
    // The hint at --all belongs only to commands that can run on several programmers at once.
    // Taking it from the command's own flag keeps the expected text right for both kinds of row.
    if (find_command(command[0])->on_several_programmers) choose += ", or run it on every one at once with --all";
    // Standard error is compared as a whole, so a "Connected" line or a separate outcome line
    // after the refusal would fail the test too.
    EXPECT_EQ(split_lines(r.err), (std::vector<std::string>{
                                      subject + ": refused: 2 programmers are attached:",
                                      "  sim:0.0  JTAG Programmer mode (FPGA/SPI)  USB serial FIRST",
                                      "  sim:1.0  JTAG Programmer mode (FPGA/SPI)  USB serial SECOND",
                                      choose,
                                  }));
    EXPECT_FALSE(fs::exists(folder.file("trace"))) << command[0];
    // Only the spi-read row names out.bin. A refused read must not leave an empty output file
    // behind.
    EXPECT_FALSE(fs::exists(folder.file("out.bin"))) << command[0];
    // Nothing but the folders' lock files, made before the boards load.
    for (const char* board : {"a", "b"})
      EXPECT_EQ(updater::testing::file_names(folder.file(board)), std::vector<std::string>{"board.lock"}) << command[0];
  }
  // list shows them all.
  const auto list = run_cli(two_boards(folder, {"list"}));
  EXPECT_EQ(list.status, kExitOk) << list.err;
  // One line for each board and nothing else on standard output.
  EXPECT_EQ(split_lines(list.out).size(), 2u);
}

TEST(SeveralProgrammers, TheRefusalTellsTheModeOfEachAndAPathTheShellKeeps) {
  // A bare --sim is a board in programmer mode that reports no USB serial number. The second one
  // starts in the bootloader and has a space in its serial number, which must appear unchanged.
  const auto r = run_cli({"--sim", "--sim=mode=bootloader,usb_serial=B 2", "spi-id"});
  EXPECT_EQ(r.status, kExitUsage);
  // The mode column is padded to its longest entry: "Firmware update mode" has 20 characters and
  // gets 13 spaces, to line up with the 31 characters of the JTAG mode and its two spaces.
  EXPECT_THAT(r.err, HasSubstr("\n  sim:0.0  JTAG Programmer mode (FPGA/SPI)  no USB serial number\n"
                               "  sim:1.0  Firmware update mode             USB serial B 2\n"));
}

// With one programmer there is nothing to choose; with none the command
// fails as it always has.
TEST(SeveralProgrammers, OneOrNoProgrammerNeedsNoChoice) {
  TempFolder folder;
  for (const auto& command : single_board_commands(folder)) {
    if (command[0] != "remote-bitbang") {  // it would wait for its client
      std::vector<std::string> one = {"--sim=idcode=0x049011CF"};
      one.insert(one.end(), command.begin(), command.end());
      const auto r = run_cli(one);
      // Whether the command then succeeds depends on what it does with this board and these files.
      // The test asks only that it is not turned down as a usage error and that it got as far as
      // connecting.
      EXPECT_NE(r.status, kExitUsage) << command[0] << ": " << r.err;
      EXPECT_THAT(r.err, HasSubstr("sim:0.0: Connected: JTAG Programmer mode")) << command[0];
    }
    // A board is attached, but none at the path asked for. That is a failure of the run and not a
    // usage error, since the command line itself is well formed; the message lists where
    // programmers were found.
    std::vector<std::string> none = {"--sim", "--device", "sim:9"};
    none.insert(none.end(), command.begin(), command.end());
    const auto r = run_cli(none);
    EXPECT_EQ(r.status, kExitFailed) << command[0] << ": " << r.err;
    EXPECT_THAT(last_line(r.err), HasSubstr("failed: no programmer found; nothing at sim:9 (programmers at: sim:0.0)"))
        << command[0];
  }
}

TEST(SeveralProgrammers, TheChosenOneIsWrittenByPathOrBySerialNumber) {
  // Both spellings mean the second board. Each gets a fresh folder, so the files of the first pass
  // cannot satisfy the checks of the second.
  for (const char* device : {"sim:1.0", "SECOND"}) {
    TempFolder folder;
    const std::vector<uint8_t> image = updater::testing::random_bytes(4096, 3);
    const std::string spi = folder.write("image.spi", image);
    const auto r = run_cli(two_boards(folder, {"--device", device, "spi-write", spi}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The count is 0x1C0000 = 1835008 bytes although the image has only 4096: it does not follow
    // the file's length. The path is given even when the board was chosen by serial number.
    EXPECT_EQ(last_line(r.err), "usb-updater: spi-write " + spi + ": 1835008 bytes written to sim:1.0: success");
    const auto written = updater::testing::read_bytes(folder.file("b/spi-flash.bin"));
    // The comparison below reads image.size() bytes from `written`, so a shorter file has to end
    // the test here before the read runs past its end.
    ASSERT_GE(written.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), written.begin())) << device;
    // The other board was left alone: its folder holds nothing new.
    EXPECT_FALSE(fs::exists(folder.file("a/spi-flash.bin"))) << device;
  }
}

TEST(SeveralProgrammers, ASerialNumberThatTwoReportIsAmbiguous) {
  // With two boards reporting SAME, taking the first match could write to the wrong one, so the
  // serial number is refused and the message offers the two paths, which do differ.
  const auto r = run_cli({"--sim=usb_serial=SAME", "--sim=usb_serial=SAME", "--device", "SAME", "idcode"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "usb-updater: --device SAME is ambiguous: the programmers at sim:0.0, sim:1.0 report this USB serial "
            "number; choose one by its path\n");
}

// ---- list -------------------------------------------------------------------------------

TEST(List, PrintsTheSameAsJson) {
  // The second board overrides only the vendor ID, so its product ID stays at the bootloader's
  // DEAD. The serial number column is as wide as its longest entry, here "none", which is why A1
  // is followed by four spaces.
  const auto text = run_cli({"--sim=usb_serial=A1", "--sim=mode=bootloader,vid=0x1234", "list"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "sim:0.0  JTAG Programmer mode (FPGA/SPI)  04D8:BEEF  A1    Programmer Firmware v 1.4\n"
            "sim:1.0  Firmware update mode             1234:DEAD  none  Updater v 1.3\n");
  const auto json = run_cli({"--sim=usb_serial=A1", "--sim=mode=bootloader,vid=0x1234", "list", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // JSON gives the IDs twice, as the hexadecimal pair and as decimal numbers: 04D8 is 1240 and
  // BEEF is 48879. A missing serial number is null, so a script cannot mistake it for a device
  // whose serial number reads "none".
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"path\": \"sim:0.0\", \"mode\": \"JTAG Programmer mode (FPGA/SPI)\", \"vid_pid\": \"04D8:BEEF\", "
            "\"vendor_id\": 1240, \"product_id\": 48879, \"serial_number\": \"A1\", \"version\": \"Programmer "
            "Firmware v 1.4\"},\n"
            "  {\"path\": \"sim:1.0\", \"mode\": \"Firmware update mode\", \"vid_pid\": \"1234:DEAD\", "
            "\"vendor_id\": 4660, \"product_id\": 57005, \"serial_number\": null, \"version\": \"Updater v 1.3\"}\n"
            "]\n");
  EXPECT_EQ(last_line(json.err), "usb-updater: list: 2 programmers found: success");

  // Standard output stays valid JSON even when the run fails. The failure comes from --device
  // naming a place where nothing is attached; a listing that was not narrowed down and finds
  // nothing succeeds, as the next test shows.
  const auto none = run_cli({"--sim", "--device", "sim:9", "list", "--json"});
  EXPECT_EQ(none.status, kExitFailed);
  EXPECT_EQ(none.out, "[]\n");
}

// Nothing attached is a listing of nothing, not a failure; what to check
// goes to standard error.
TEST(List, NoProgrammerIsAnEmptyListing) {
  // A backend that finds nothing, handed directly to a Session, makes the result independent of
  // whatever is plugged into the machine that runs the test.
  class NoDevices final : public platform::HidBackend {
   public:
    std::vector<platform::HidDeviceInfo> enumerate() override { return {}; }
    // The interface requires this override. With an empty enumeration there is no device to open,
    // and if it were called all the same it would report a failure.
    Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo&) override {
      return Status::failure("no such device");
    }
  };
  for (const bool json : {false, true}) {
    Invocation invocation;
    invocation.command = "list";
    invocation.json = json;
    std::ostringstream out, err;
    ConsoleView console(out, err, Terminal{});
    NoDevices backend;
    platform::VirtualClock clock;
    Session session(invocation, console, backend, clock);
    // A run takes a list of steps, each a command with its arguments; here it is a single list
    // without any. The command comes from find_command, so the step uses the same table entry as
    // the command line.
    EXPECT_EQ(session.run({{find_command("list"), {}}}), kExitOk) << err.str();
    // A script that parses JSON needs a complete document even for no devices, while the text form
    // has no line to print.
    EXPECT_EQ(out.str(), json ? "[]\n" : "");
    EXPECT_THAT(err.str(), HasSubstr("no programmer found; " + std::string(kMissingProgrammerHint)));
    EXPECT_EQ(last_line(err.str()), "usb-updater: list: no programmer found: success");
  }
}

TEST(List, JsonStringsEscapeQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(json_string("plain"), "\"plain\"");
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string("x\ny\x01"), "\"x\\u000Ay\\u0001\"");
  // The two UTF-8 bytes of a non-ASCII letter pass through unchanged; only quotes, backslashes and
  // control characters are escaped.
  EXPECT_EQ(json_string("\xC3\xA9"), "\"\xC3\xA9\"");
}

// ---- the output contract ---------------------------------------------------------------

TEST(OutputContract, StandardOutputHoldsExactlyTheWindowsLogAndTheOutcomeComesLast) {
  TempFolder folder;
  // The image is ten bytes longer than the 0x1C0000 bytes that are written, yet the outcome below
  // still reports 1835008.
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(0x1C0000 + 10, 4));
  const auto r = run_cli({"--sim", "spi-write", spi});
  ASSERT_EQ(r.status, 0) << r.err;

  // The expected log is not spelled out here: the same file is written through the form on a rig
  // of its own, and the lines it logs are the reference. A change to the log's wording therefore
  // moves both sides together.
  updater::testing::SimRig rig;
  // The file has to be accepted before the update is executed, as the dialog would do it.
  rig.form().fodAccept(spi, updater::OpenFilter::Spi);
  ASSERT_TRUE(rig.form().act_SPI_updateExecute().succeeded());
  EXPECT_EQ(split_lines(r.out), rig.log_lines());

  const auto err = split_lines(r.err);
  // The connection line opens standard error and the outcome closes it, with the status messages
  // in between, which keeps them out of the log on standard output.
  EXPECT_EQ(err.front(), "sim:0.0: Connected: JTAG Programmer mode (FPGA/SPI), Programmer Firmware v 1.4");
  EXPECT_THAT(r.err, HasSubstr("status: Done...\n"));
  EXPECT_EQ(err.back(), "usb-updater: spi-write " + spi + ": 1835008 bytes written to sim:0.0: success");
}

TEST(OutputContract, TheOutcomeLineNamesWhatWasDoneAndWhyItFailed) {
  TempFolder folder;
  const std::string dat_file = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::string spi_file = folder.write("image.spi", updater::testing::random_bytes(1000, 5));
  const std::string empty_file = folder.write("empty.spi", {});
  // The paths as they appear in the patterns below.
  const std::string dat = updater::testing::regex_escape(dat_file);
  const std::string spi = updater::testing::regex_escape(spi_file);
  const std::string empty = updater::testing::regex_escape(empty_file);
  // Patterns are needed because the number of the unanswered request is not fixed. The cases cover
  // success, a lost programmer, an unusable file, an engine error and a device that is not there.
  // The last one has no "on sim:..." part, as no programmer was reached.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string outcome;  // a regular expression
  } cases[] = {
      {{"--sim=idcode=0x049011CF", "program", dat_file}, 0, "usb-updater: program " + dat + " on sim:0\\.0: success"},
      {{"--sim=idcode=0x049011CF,unplug_after=5000", "program", dat_file}, 1,
       "usb-updater: program " + dat + " on sim:0\\.0: failed: the programmer did not answer \\(request [0-9]+ .*\\)"},
      {{"--sim=unplug_after=5000", "spi-write", spi_file}, 1,
       "usb-updater: spi-write " + spi +
           " on sim:0\\.0: failed: the programmer did not answer \\(request [0-9]+ .*\\)"},
      {{"--sim", "spi-write", empty_file}, 1,
       "usb-updater: spi-write " + empty + " on sim:0\\.0: failed: the SPI file " + empty + " is empty; nothing was erased"},
      // Quiet, the outcome line still gives the cause in words.
      {{"-q", "--sim=idcode=0x049011CF,entry_fail=1", "program", dat_file}, 1,
       "usb-updater: program " + dat + " on sim:0\\.0: failed: the FPGA did not enter programming mode \\(error 25\\)"},
      {{"--sim", "idcode"}, 0, "usb-updater: idcode on sim:0\\.0: success"},
      // Not "led on on sim:0.0".
      {{"--sim", "led", "on"}, 0, "usb-updater: led on at sim:0\\.0: success"},
      {{"--sim=mode=bootloader", "led", "off"}, 1, "usb-updater: led off at sim:0\\.0: failed: .*"},
      {{"--sim", "--device", "sim:9", "idcode"}, 1,
       "usb-updater: idcode: failed: no programmer found; nothing at sim:9 \\(programmers at: sim:0\\.0\\)"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // The full standard error is printed on a mismatch, since the last line alone seldom shows how
    // far the run got.
    EXPECT_THAT(last_line(r.err), MatchesRegex(c.outcome)) << r.err;
  }
}

// With -q standard output holds the value a command exists to read and
// nothing else: no engine lines, no blank lines; standard error the errors
// and the outcome.
TEST(OutputContract, QuietPrintsOnlyTheValuesReadAndTheOutcome) {
  TempFolder folder;
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  std::vector<uint8_t> damaged_bytes = tools::build_dat(updater::testing::small_design());
  // One flipped bit at offset 200 is enough for the engine to reject the file with error 100,
  // while the .dat name still lets it past the check of the file's kind.
  damaged_bytes[200] ^= 0x10;
  const std::string damaged = folder.write("damaged.dat", damaged_bytes);
  const std::string small = updater::testing::kSmallPartOption;
  // The engine's -adevice_info report is its log and not a value, so it leaves standard output
  // empty. A chip serial byte E9 comes out as the UTF-8 pair C3 A9. With TDO held high the IDCODE
  // reads FFFFFFFF, which is reported as no answer and not printed as an ID.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string outcome;
  } cases[] = {
      {{"--sim=" + small, "program", dat}, 0, "", "usb-updater: program " + dat + " on sim:0.0: success"},
      {{"--sim=" + small, "program", damaged}, 1, "",
       "usb-updater: program " + damaged + " on sim:0.0: failed: damaged DAT file (error 100)"},
      {{"--sim=" + small, "engine", "-adevice_info", engine::engine_file_argument(dat)}, 0, "",
       "usb-updater: engine -adevice_info " + engine::engine_file_argument(dat) + " on sim:0.0: success"},
      {{"--sim", "idcode"}, 0, "FPGA ID Code: 023261CF\n", "usb-updater: idcode on sim:0.0: success"},
      {{"--sim=tdo=high", "idcode"}, 1, "",
       "usb-updater: idcode on sim:0.0: failed: no JTAG device answered (IDCODE FFFFFFFF: TDO stays high)"},
      {{"--sim", "spi-id"}, 0, "SPI Flash ID Code: BF2541\n", "usb-updater: spi-id on sim:0.0: success"},
      {{"--sim=serial=Caf\xE9", "chip-serial"}, 0, "Chip serial: Caf\xC3\xA9\n",
       "usb-updater: chip-serial on sim:0.0: success"},
      {{"--sim=usb_serial=A1", "list"}, 0,
       "sim:0.0  JTAG Programmer mode (FPGA/SPI)  04D8:BEEF  A1  Programmer Firmware v 1.4\n",
       "usb-updater: list: 1 programmer found: success"},
      {{"--sim", "pin", "tms", "0"}, 0, "", "usb-updater: pin tms 0 on sim:0.0: success"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    // The whole of standard error is compared, not just its last line: under -q neither the
    // connection line nor the status messages may appear, and a failure is told once, in the
    // outcome.
    EXPECT_EQ(r.err, c.outcome + "\n") << c.args.back();
  }
  // JSON is the value that list exists to print, so -q does not silence it.
  const auto json = run_cli({"-q", "--sim", "list", "--json"});
  EXPECT_THAT(json.out, HasSubstr("\"path\": \"sim:0.0\""));
}

// A user at a terminal learns what the command took; the line a script
// reads stays as it was.
TEST(OutputContract, OnATerminalTheOutcomeLineEndsWithTheTimeTaken) {
  // The Terminal argument is what brings in the time. The last check of this test leaves it out
  // and gets the bare outcome line, which scripts can compare exactly.
  const auto terminal = run_cli({"--sim", "idcode"}, Terminal{false, true, 200});
  EXPECT_EQ(terminal.status, 0);
  EXPECT_THAT(last_line(terminal.err), MatchesRegex("usb-updater: idcode on sim:0\\.0: success; took [0-9]+\\.[0-9]{2} s"));
  // "+" joins steps into one run. Each step ends with its own outcome line, and the run closes
  // with a summary that counts the steps in place of naming a command.
  const auto steps = run_cli({"--sim", "idcode", "+", "spi-id"}, Terminal{false, true, 200});
  EXPECT_THAT(split_lines(steps.err), ::testing::Contains(MatchesRegex("usb-updater: spi-id on sim:0\\.0: success; took .* s")));
  EXPECT_THAT(last_line(steps.err), MatchesRegex("usb-updater: 2 steps on sim:0\\.0: success; took .* s"));
  EXPECT_EQ(last_line(run_cli({"--sim", "idcode"}).err), "usb-updater: idcode on sim:0.0: success");
}

TEST(OutputContract, TraceToStandardOutputMovesTheLogToStandardError) {
  const auto r = run_cli({"--sim", "--trace", "-", "idcode"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = split_lines(r.out);
  // 83 requests and 32 replies are the share of the ID read, the same counts that -v reports for
  // it below. The other 3 + 1 transfers lie outside that operation, which makes 119 lines.
  EXPECT_EQ(lines.size(), 3u + 83u + 1u + 32u);
  // A line holds the direction, a first byte of 01 or 02, and then 62 or 63 further bytes in
  // hexadecimal. The match covers the whole line, so a log line that slipped into the trace would
  // be caught.
  const std::regex transfer("[<>] 0[12]( [0-9A-F]{2}){62,63}");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, transfer)) << line;
  // The value moves to standard error along with the log, which leaves standard output to the
  // transfers alone.
  EXPECT_THAT(r.err, HasSubstr("FPGA ID Code: 023261CF\n"));
  EXPECT_EQ(last_line(r.err), "usb-updater: idcode on sim:0.0: success");
}

TEST(OutputContract, QuietLeavesTheOutcomeAndVerboseAddsTransfersAndTimes) {
  const auto quiet = run_cli({"-q", "--sim", "idcode"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "FPGA ID Code: 023261CF\n");
  EXPECT_EQ(quiet.err, "usb-updater: idcode on sim:0.0: success\n");

  // One line means that the cause is told in the outcome and not printed a second time as a
  // separate error.
  const auto failed = run_cli({"-q", "--sim=mode=bootloader", "idcode"});
  EXPECT_EQ(failed.status, kExitFailed);
  EXPECT_EQ(split_lines(failed.err).size(), 1u) << failed.err;

  const auto verbose = run_cli({"-v", "--sim", "pin", "tck", "0", "tck", "1"});
  EXPECT_EQ(verbose.status, 0);
  const auto err = split_lines(verbose.err);
  // The two pin settings in one command are two operations, TCK Low and TCK High, each with one
  // request and no reply. The pattern matches either name, so exactly two lines must fit it.
  const std::string count = "usb-updater: TCK (Low|High): 1 requests, 0 replies, 0 failed, [0-9]+\\.[0-9]{3} s";
  EXPECT_EQ(std::count_if(err.begin(), err.end(), [&](const std::string& l) { return std::regex_match(l, std::regex(count)); }),
            2)
      << verbose.err;
  EXPECT_THAT(run_cli({"-v", "--sim", "idcode"}).err,
              HasSubstr("usb-updater: Read JTAG ID Code: 83 requests, 32 replies, 0 failed, "));

  // The two options contradict each other, so giving both is a usage error and neither wins.
  EXPECT_EQ(run_cli({"-q", "-v", "--sim", "idcode"}).status, kExitUsage);
}

// An output stream whose every write fails, as on a full disk.
class FullDisk final : public std::streambuf {
 protected:
  // The stream has no buffer, so each character written arrives here. Returning eof makes the
  // std::ostream set its bad bit, which is how the program can find out that its output was lost.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(OutputContract, AFailedWriteOnStandardOutputFailsTheRun) {
  // One case runs a command on a board and the other only prints the help. In both the lost output
  // has to turn an otherwise good run into a failed one, or a script would take a truncated result
  // for a complete one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--sim", "idcode"}, {"--help"}}) {
    FullDisk disk;
    std::ostream out(&disk);
    std::ostringstream err;
    EXPECT_EQ(testing::run_on(args, out, err), kExitFailed) << args[0];
    EXPECT_THAT(err.str(), HasSubstr("writing to standard output failed\n")) << args[0];
  }
}

// ---- refusals --------------------------------------------------------------------------------

TEST(Refusals, ADirectoryGivenAsAFileIsNamedSo) {
  TempFolder folder;
  // These four commands each take an input file. The directory exists, so a plain check for
  // existence would let it through; it has to be recognised as a directory and named as the
  // reason.
  for (const char* command : {"spi-write", "fw-update", "program", "verify"}) {
    const auto r = run_cli({"--sim", command, folder.path().string()});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_THAT(r.err, HasSubstr(folder.path().string() + " is a directory, not a file")) << command;
  }
}

// The trace file is emptied when it opens, so one that is the input file
// under another name is refused before anything is written.
void expect_trace_refused_and_input_kept(const std::string& upd, const std::vector<uint8_t>& code,
                                         const std::string& trace) {
  // The board is in the bootloader, the mode for a firmware update, so the trace file is the only
  // thing wrong with this command line.
  const auto r = run_cli({"--sim=mode=bootloader", "--trace", trace, "fw-update", upd});
  EXPECT_EQ(r.status, kExitUsage) << trace;
  EXPECT_THAT(r.err, HasSubstr("--trace " + trace + " is the input file of fw-update")) << trace;
  // Reading the file back is the real test: a refusal that came after the trace was opened would
  // print the same message but leave the input empty.
  EXPECT_EQ(updater::testing::read_bytes(upd), code) << trace;
}

TEST(Refusals, ATraceFileThatIsTheInputFileIsRefusedAndTheInputKept) {
  TempFolder folder;
  const std::vector<uint8_t> code = updater::testing::random_bytes(0x1800, 6);
  const std::string upd = folder.write("code.upd", code);
  // The second spelling adds "./" within the path. Comparing the two names as text would miss it,
  // so the check has to recognise the same file.
  for (const std::string& trace : {upd, folder.file("./code.upd")}) expect_trace_refused_and_input_kept(upd, code, trace);
}

TEST(Refusals, ATraceFileThatLinksToTheInputFileIsRefusedAndTheInputKept) {
  TempFolder folder;
  const std::vector<uint8_t> code = updater::testing::random_bytes(0x1800, 6);
  const std::string upd = folder.write("code.upd", code);
  // With the error code argument a failure is returned and not thrown, so the test can skip
  // itself. It stands apart from the test above so that a skip here does not hide the other
  // spellings.
  std::error_code ec;
  fs::create_symlink(upd, folder.file("link.upd"), ec);
  // Windows lets only administrators and developer mode make symbolic links.
  if (ec) GTEST_SKIP() << "this system does not let this user make a symbolic link: " << ec.message();
  expect_trace_refused_and_input_kept(upd, code, folder.file("link.upd"));
}

// The board rewrites its folder at the end of the run; a trace in there
// would damage it. The folder must still work afterwards.
TEST(Refusals, ATraceFileInsideTheBoardFolderIsRefusedAndTheBoardKept) {
  TempFolder folder;
  const std::string board = "--sim=board=" + folder.file("b");
  // The folder exists before the first run, so that the link below has a target and the trace
  // paths lie in a real directory.
  fs::create_directory(folder.file("b"));
  // One name is that of a file the board keeps there and the other is new. Both are refused, so
  // the rule concerns the folder and not a list of known names.
  std::vector<std::string> traces = {folder.file("b") + "/spi-flash.bin", folder.file("b") + "/new.txt"};
  // Windows lets only administrators and developer mode make symbolic links.
  std::error_code no_link;
  fs::create_directory_symlink(folder.file("b"), folder.file("link"), no_link);
  // The link reaches the same folder under another name. Where no link can be made this path is
  // simply left out and the other two are still checked.
  if (!no_link) traces.push_back(folder.file("link") + "/x");
  for (const std::string& trace : traces) {
    const auto r = run_cli({board, "--trace", trace, "spi-id"});
    EXPECT_EQ(r.status, kExitUsage) << trace;
    EXPECT_THAT(r.err, HasSubstr("--trace " + trace + " is inside the simulated board's folder")) << trace;
  }
  EXPECT_FALSE(fs::exists(folder.file("b") + "/new.txt"));
  // b-trace.txt begins with the folder's path as text but lies beside it, not in it. A check that
  // only compared the beginnings of the two strings would refuse it by mistake.
  const auto after = run_cli({board, "--trace", folder.file("b-trace.txt"), "spi-id"});
  EXPECT_EQ(after.status, 0) << after.err;
}

// The engine reads an argument that begins with '/' as an option; the CLI
// hands an absolute path on relative to the current folder, from wherever
// the command runs.
TEST(EngineArguments, AnAbsoluteDatPathIsHandedOnAsTheSameFile) {
  TempFolder folder;
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const fs::path sub = folder.make_folder("sub");
  const std::string board = "--sim=" + std::string(updater::testing::kSmallPartOption) + ",board=" + folder.file("b");
  const fs::path before = fs::current_path();
  // The relative path handed to the engine differs with the current folder, so the run is repeated
  // from the folder the tests started in and from one inside the temporary folder.
  for (const fs::path& current : {before, sub}) {
    fs::current_path(current);
    const auto r = run_cli({board, "engine", "-aprogram", dat});
    // The current folder belongs to the whole process. It is put back before the checks, so that
    // later tests start where they expect to and the temporary folder is not in use when it is
    // removed.
    fs::current_path(before);
    EXPECT_EQ(r.status, 0) << current << ": " << r.err;
    // The usage text would show that the engine had taken the path for an option.
    EXPECT_THAT(r.out, Not(HasSubstr("Usage:")));
    // The outcome names the file as the user typed it, not in the relative form made for the
    // engine.
    EXPECT_EQ(last_line(r.err), "usb-updater: engine -aprogram " + dat + " on sim:0.0: success");
  }
  // What landed: the design, as verify finds it.
  EXPECT_EQ(run_cli({board, "verify", dat}).status, 0);

  const auto none = run_cli({"--sim", "engine", "-aprogram"});
  EXPECT_EQ(none.status, kExitUsage);
  EXPECT_THAT(none.err, HasSubstr("engine: a DAT file is needed"));
}

// A file whose name says it is for another command is refused before
// anything is sent, with what it is; any other name goes to the command,
// whose own checks find a damaged file.
TEST(Refusals, AFileOfTheWrongKindIsNamedBeforeAnyTransfer) {
  TempFolder folder;
  // The UPD and SPI files hold the very same bytes, so only their names can tell them apart. The
  // capital letters in image.SPI show that the case of the extension does not matter.
  const std::vector<uint8_t> code = updater::testing::random_bytes(0x1800, 2);
  const std::string upd = folder.write("fw.upd", code);
  const std::string spi = folder.write("image.SPI", code);
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::string upd_is = upd + " is a programmer firmware update (UPD file), not a DAT file; it is for "
                                   "'usb-updater fw-update'";
  const std::string spi_is = spi + " is an SPI flash image (SPI file), not a DAT file; it is for "
                                   "'usb-updater spi-write'";
  // The cases include an engine action and a run with --all, so the check of the file's kind has
  // to come before either path starts. Each message says what the file is, what was expected and
  // which command takes it.
  const struct {
    std::string board;
    std::vector<std::string> command;
    std::string message;
  } cases[] = {
      {"mode=jtag", {"program", upd}, "program: " + upd_is},
      {"mode=jtag", {"verify", spi}, "verify: " + spi_is},
      {"mode=jtag", {"engine", "-averify", upd}, "engine: " + upd_is},
      {"mode=jtag", {"--all", "program", upd}, "program: " + upd_is},
      {"mode=bootloader", {"fw-update", dat},
       "fw-update: " + dat + " is an FPGA update (DAT file), not a firmware update (UPD file); it is for "
                             "'usb-updater program'"},
      {"mode=bootloader", {"fw-update", spi},
       "fw-update: " + spi + " is an SPI flash image (SPI file), not a firmware update (UPD file); it is for "
                             "'usb-updater spi-write'"},
  };
  for (const auto& c : cases) {
    // The trace file and the board folder are both named but not created beforehand. If either
    // exists afterwards, the refusal came too late.
    std::vector<std::string> args{"--sim=" + c.board + ",board=" + folder.file("board"), "--trace", folder.file("t")};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitUsage) << c.message;
    EXPECT_EQ(split_lines(r.err).front(), "usb-updater: " + c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(folder.file("t"))) << "nothing was sent: " << c.message;
  }
  EXPECT_FALSE(fs::exists(folder.file("board"))) << "no board was even made";

  // The same bytes under another name reach the engine, which finds them
  // no DAT file.
  const auto other = run_cli({"--sim", "program", folder.write("fw.bin", code)});
  // The status tells the two checks apart: a wrong name is a usage error, while a neutral name
  // such as fw.bin goes through to the engine, whose rejection counts as a failed run.
  EXPECT_EQ(other.status, kExitFailed);
  EXPECT_THAT(other.out, HasSubstr("ERROR: 100"));
}

// ---- simulated board options -------------------------------------------------------------

TEST(SimulatedBoardOptions, EveryValueOutOfRangeIsRefused) {
  // Many values are the first beyond a limit: 0x10000 for 16 bits, 256 for 8, row 625 of a part
  // whose last row is 624, and bit 12 for a part with lock bits 0 to 11. "0x0x10" and " 5" are
  // refused too; a lenient number parser would take the 5 despite the space before it.
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {"fw=999", "fw=999: expected a value from 0 to 255"},
      {"vid=0x10000", "vid=0x10000: expected a value from 0 to 65535"},
      {"idcode=0x100000000", "idcode=0x100000000: expected a value from 0 to 4294967295"},
      {"fw=3,fw=4", "option fw is given twice"},
      {"board=", "board= needs a folder"},
      {"usb_serial=", "usb_serial=: expected 1 to 126 characters"},
      {"idcode=0x049011CF,row_fail=625", "row_fail=625: the part has rows 0 to 624"},
      {"idcode=0x049011CF,verify_fail=1000", "verify_fail=1000: the part has rows 0 to 624"},
      {"idcode=0x12345678,auth_fail_row=0", "auth_fail_row=0: the IDCODE names no known part"},
      {"idcode=0x049011CF,lock=0x1000", "lock: the part holds 12 lock bits"},
      {"jedec=0x1000000", "jedec=0x1000000: expected a value from 0 to 16777215"},
      {"spi_busy_reads=0x100000000", "spi_busy_reads=0x100000000: expected a value from 0 to 4294967295"},
      {"bl=256", "bl=256: expected a value from 0 to 255"},
      {"code_end=0x10000", "code_end=0x10000: expected a value from 0 to 65535"},
      {"unplug_after=0", "unplug_after=0: expected a value from 1 to"},
      {"drop_reply=x", "drop_reply=x: not a number"},
      {"drop_reply=0x0x10", "drop_reply=0x0x10: not a number"},
      {"drop_reply= 5", "drop_reply= 5: not a number"},
      {"status_busy=-1", "status_busy=-1: expected a count or never"},
  };
  for (const auto& c : cases) {
    // list needs no file and no choice of board, so a usage error can only come from the option
    // under test.
    const auto r = run_cli({"--sim=" + std::string(c.options), "list"});
    EXPECT_EQ(r.status, kExitUsage) << c.options;
    EXPECT_EQ(r.out, "") << c.options;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.options;
  }
  // 126 characters are the longest serial number allowed, so the limit itself must be accepted.
  const auto serial = run_cli({"--sim=usb_serial=" + std::string(126, 'S'), "list"});
  EXPECT_EQ(serial.status, 0) << serial.err;
}

// ---- the board folder --------------------------------------------------------------------

// A run saves the board folder only when the board's memories changed.
TEST(BoardFolder, RunsThatOnlyReadLeaveItsFilesUntouched) {
  TempFolder folder;
  const std::string board = "--sim=board=" + folder.file("board");
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(3000, 7));
  // This first run creates the folder and fills it with the board's files; the rest of the test
  // needs them to be there.
  ASSERT_EQ(run_cli({board, "spi-write", spi}).status, 0);

  // Whole seconds: Windows keeps file times to 100 ns, not to the nanosecond.
  const fs::file_time_type long_ago =
      std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder.file("board"))) {
    // Dating the files back a year makes a later write obvious, however coarse the file system's
    // clock is; two writes close together could otherwise carry the same time.
    fs::last_write_time(entry.path(), long_ago);
    files.push_back(entry.path());
  }
  // With no files found the loops below would check nothing and pass.
  ASSERT_FALSE(files.empty());
  for (const char* command : {"idcode", "list", "spi-id", "chip-serial"}) {
    ASSERT_EQ(run_cli({board, command}).status, 0) << command;
    for (const fs::path& file : files) EXPECT_EQ(fs::last_write_time(file), long_ago) << command << " " << file;
  }
  ASSERT_EQ(run_cli({board, "spi-write", folder.write("other.spi", updater::testing::random_bytes(3000, 8))}).status, 0);
  // The counterpart to the loop above: a run that does change the flash updates the time, which
  // shows that the unchanged times there mean something.
  EXPECT_NE(fs::last_write_time(folder.file("board/spi-flash.bin")), long_ago);
}

// An option that says what the board stores is kept in the folder once it
// differs from what the folder holds, whatever the run did; given again as
// the folder holds it, it changes nothing and nothing is written.
TEST(BoardFolder, AStoredSettingIsKeptWhenItDiffersFromTheFolder) {
  using Board = sim::Board;
  // `holds` is a plain function pointer, which the lambdas convert to because they capture
  // nothing. Each looks at one telling place: in SN-KEPT index 3 is 'K', lock=0x3 sets the two
  // lowest bits, and the calibration word has 'C' in its lowest byte with the letter given above
  // it, 0x4243 for B.
  const struct {
    const char* option;
    bool (*holds)(Board& board);
  } cases[] = {
      {"serial=SN-KEPT",
       [](Board& b) { return b.spi_flash().chip().memory()[sim::SpiFlash::kSerialAddress + 3] == 'K'; }},
      {"lock=0x3", [](Board& b) { return b.fpga().memory().user_lock() == 3; }},
      {"calibrated=B", [](Board& b) { return b.fpga().memory().nvm_page(sim::kCalibrationPage)[0] == (uint32_t{'C'} | uint32_t{'B'} << 8); }},
      {"pass_key=000102030405060708090A0B0C0D0E0F",
       [](Board& b) { return b.fpga().memory().pass_key()[15] == 0x0F; }},
  };
  for (const auto& c : cases) {
    // Each setting gets a folder of its own, so the first run starts from one that does not hold
    // the setting yet.
    TempFolder folder;
    const std::string board = "board=" + folder.file("board");
    // A run that only reads, with the setting the folder does not hold yet.
    ASSERT_EQ(run_cli({"--sim=" + board + "," + c.option, "idcode"}).status, 0) << c.option;
    {
      // The board is created from the folder alone, without the option, so the setting can only
      // have come from the files. The enclosing block ends its life before the next run opens the
      // same folder.
      const auto kept = Board::create(board);
      ASSERT_TRUE(kept) << kept.cause();
      EXPECT_TRUE(c.holds(**kept)) << c.option << " is kept for the next run";
    }

    // Whole seconds: Windows keeps file times to 100 ns.
    const fs::file_time_type long_ago =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    // With the times set back, the second run gives the same option again. The setting now equals
    // what is stored, so a file with a new time would mean a needless save.
    for (const auto& entry : fs::directory_iterator(folder.file("board"))) fs::last_write_time(entry.path(), long_ago);
    ASSERT_EQ(run_cli({"--sim=" + board + "," + c.option, "idcode"}).status, 0) << c.option;
    for (const auto& entry : fs::directory_iterator(folder.file("board")))
      EXPECT_EQ(fs::last_write_time(entry.path()), long_ago) << c.option << ": " << entry.path() << " was written again";
  }
}

TEST(BoardFolder, ReadOnlyRunsWorkOnAReadOnlyFolder) {
  TempFolder folder;
  const std::string board = "--sim=board=" + folder.file("board");
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(3000, 9));
  ASSERT_EQ(run_cli({board, "spi-write", spi}).status, 0);
  // Write permission is taken from owner, group and others alike, so the user running the test
  // loses it whichever of these applies.
  fs::permissions(folder.file("board"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Root on Linux writes there all the same, and so does every user on
  // Windows, where a folder's read-only mark guards nothing.
  if (std::ofstream(folder.file("board/probe"))) GTEST_SKIP() << "this user may write to a read-only folder";

  // None of these commands changes the board's memories, so there is nothing to save and the
  // folder's state must not matter.
  for (const char* command : {"idcode", "list", "chip-serial"}) EXPECT_EQ(run_cli({board, command}).status, 0) << command;
  const auto write = run_cli({board, "spi-write", folder.write("other.spi", updater::testing::random_bytes(3000, 10))});
  EXPECT_EQ(write.status, kExitFailed);
  // The new image changes the flash, so the board has to be saved at the end of the run. That save
  // fails, and the outcome must say so: reporting success would hide that the folder still holds
  // the old contents.
  EXPECT_THAT(last_line(write.err), HasSubstr("failed: saving the simulated board failed"));
}

}  // namespace
}  // namespace updater::cli
