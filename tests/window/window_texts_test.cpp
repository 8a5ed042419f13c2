// The window's own texts and the rules both faces show them by.

#include "app/window/window_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/mainform.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "support/files.h"
#include "support/succeeded.h"

namespace updater::window {
namespace {

namespace fs = std::filesystem;
using updater::testing::succeeded;
using updater::testing::TempFolder;

TEST(SplitHint, ShortPartBeforeTheBarLongPartAfterIt) {
  const HintParts open = split_hint("Open|Opens an existing file");
  EXPECT_EQ(open.short_hint, "Open");
  EXPECT_EQ(open.long_hint, "Opens an existing file");
}

// Without a bar the text serves as both parts, so neither place that shows a hint is left blank.
TEST(SplitHint, AHintWithoutBarIsBothParts) {
  const HintParts url = split_hint("Browse URL");
  EXPECT_EQ(url.short_hint, "Browse URL");
  EXPECT_EQ(url.long_hint, "Browse URL");
}

// The filter text alternates descriptions and patterns. Their order matters, because a chosen
// filter is reported by its position: 1 for DAT, 2 for SPI and 3 for UPD in the cases below.
TEST(FilterEntries, OneEntryPerDescriptionAndPatternInOrder) {
  const std::vector<FilterEntry> entries = filter_entries(kOpenFilter);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].description, "FPGA Updates (DAT Files)");
  EXPECT_EQ(entries[0].patterns, "*.dat");
  EXPECT_EQ(entries[1].patterns, "*.spi");
  EXPECT_EQ(entries[2].description, "Programmer Updates");
  EXPECT_EQ(entries[2].patterns, "*.upd");
}

// The text splits at bars into three fields. The first two make a pair, with the semicolon left
// inside the patterns, and "Lonely" has no pattern to go with it, so one entry remains.
TEST(FilterEntries, KeepsSeveralPatternsAndDropsAnUnpairedName) {
  const std::vector<FilterEntry> entries = filter_entries("Images|*.a;*.b|Lonely");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].patterns, "*.a;*.b");
  EXPECT_TRUE(filter_entries("").empty());
}

// `filter_index` counts from 1, as the position of the entry in the open filter.
struct ChosenCase {
  const char* name;
  const char* path;
  int filter_index;
  const char* shown;
};

void PrintTo(const ChosenCase& row, std::ostream* os) { *os << row.name; }

class ChosenFileText : public ::testing::TestWithParam<ChosenCase> {};

TEST_P(ChosenFileText, NamesTheRoleAndTheFileWithoutItsFolder) {
  EXPECT_EQ(chosen_file_text(GetParam().path, GetParam().filter_index), GetParam().shown);
}

// The role follows the filter entry and not the extension: "image.bin" chosen under entry 2 is an
// SPI file. An index past the last entry falls back to plain "File". Bytes beyond ASCII must come
// through unchanged, and on Windows both kinds of slash end a folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChosenFileText,
    ::testing::Values(ChosenCase{"dat", "/work/designs/top.dat", 1, "DAT file: top.dat"},
                      ChosenCase{"spi_by_entry_not_name", "/tmp/image.bin", 2, "SPI file: image.bin"},
                      ChosenCase{"upd_without_folder", "fw.upd", 3, "UPD file: fw.upd"},
                      ChosenCase{"no_such_entry", "/tmp/x", 4, "File: x"},
                      ChosenCase{"beyond_ascii", "/home/Jos\xC3\xA9/caf\xC3\xA9.dat", 1, "DAT file: caf\xC3\xA9.dat"}
#ifdef _WIN32
                      ,
                      ChosenCase{"windows_folders", "C:\\Users\\Jos\xC3\xA9\\top.dat", 1, "DAT file: top.dat"},
                      ChosenCase{"windows_mixed", "C:\\designs/new\\image.spi", 2, "SPI file: image.spi"}
#endif
                      ),
    [](const ::testing::TestParamInfo<ChosenCase>& param) { return std::string(param.param.name); });

// A CR or LF on its own becomes a space, so "b\rc\nd" reads "b c d" on one line. A CR at the very
// end has no LF after it and is a space too.
TEST(LogDisplayText, OnlyCrLfBreaksALine) {
  EXPECT_EQ(log_display_text("a\r\nb\rc\nd\r\n"), "a\nb c d\n");
  EXPECT_EQ(log_display_text("end\r"), "end ");
}

// An edit control breaks lines at CR LF only: the Win32 face asks for them.
TEST(LogDisplayText, GivesTheLineEndAsked) {
  EXPECT_EQ(log_display_text("a\r\nb\rc\nd\r\n", "\r\n"), "a\r\nb c d\r\n");
}

// The log's bytes are Windows-1252, not UTF-8.
TEST(LogDisplayText, DecodesTheCodePageOfTheLog) {
  // One input byte can become two or three: 0xFC turns into C3 BC and 0x80, the euro sign, into E2
  // 82 AC. The literals are split before "e" and "5" because those are hex digits and would be
  // read as part of the escape.
  EXPECT_EQ(log_display_text("Gr\xFC\xDF" "e \x80" "5\r\n", "\r\n"), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "5\r\n");
  // 0x81 has no character in Windows-1252, so it becomes U+FFFD, the replacement character.
  EXPECT_EQ(log_display_text("\x81"), "\xEF\xBF\xBD");
}

// An empty result tells the face that its control already shows the text and can be left alone.
TEST(LogEdit, EqualTextsNeedNoEdit) { EXPECT_FALSE(log_edit("a\r\nb", "a\r\nb").has_value()); }

// `first_line` counts lines from 0 and `tail_start` is the byte offset where that line begins.
// Both texts are equal up to there, so the offset fits either of them.
struct LogEditCase {
  const char* name;
  const char* shown;
  const char* now;
  int first_line;
  std::size_t tail_start;
};

void PrintTo(const LogEditCase& row, std::ostream* os) { *os << row.name; }

class LogEditTable : public ::testing::TestWithParam<LogEditCase> {};

TEST_P(LogEditTable, StartsAtTheLineOfTheFirstDifference) {
  const LogEditCase& c = GetParam();
  const auto edit = log_edit(c.shown, c.now);
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->first_line, c.first_line);
  EXPECT_EQ(edit->tail_start, c.tail_start);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEditTable,
    ::testing::Values(LogEditCase{"first_line", "", "abc\r\n", 0, 0},
                      LogEditCase{"line_added", "a\r\n", "a\r\nb\r\n", 1, 3},
                      LogEditCase{"last_line_continued", "a\r\nb\r\n", "a\r\nbc\r\n", 1, 3},
                      LogEditCase{"last_line_replaced", "a\r\n10%\r\n", "a\r\n20%\r\n", 1, 3},
                      LogEditCase{"cr_completed_to_a_break", "ab\r", "ab\r\n", 0, 0},
                      LogEditCase{"shortened_inside_a_break", "a\r\nb", "a\r", 0, 0}),
    [](const ::testing::TestParamInfo<LogEditCase>& param) { return std::string(param.param.name); });

// ---- saving the log ----------------------------------------------------------------------

std::string file_text(const fs::path& path) {
  // Binary mode keeps the line ends as they are on disk; text mode on Windows would turn CR LF
  // into LF and hide a wrong one.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The log as handed to save_log: UTF-8 with LF line ends, whatever the system.
const std::string kLog = "Chip serial: Caf\xC3\xA9\nERROR: 100\n";
#ifdef _WIN32
const std::string kLogOnDisk = "Chip serial: Caf\xC3\xA9\r\nERROR: 100\r\n";
#else
const std::string kLogOnDisk = kLog;
#endif

TEST(SaveLog, WritesTheLogAsUtf8WithTheSystemsLineEndsAndReplacesAnOlderFile) {
  TempFolder folder;
  // The older text has 34 bytes against 30 in kLog, so a save that overwrote without cutting the
  // file short would leave its end behind.
  const std::string path = folder.write_text("log.txt", "an older, longer log that must go\n");
  ASSERT_TRUE(succeeded(save_log(path, kLog)));
  EXPECT_EQ(file_text(path), kLogOnDisk);
  // Counts the entries of the folder, so a temporary file left beside the log would make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
      << "one file, no temporary left";
}

#ifndef _WIN32
// A save that put a new file in place of the given path would replace the link and leave the
// target old. Checking both the link and the target's text rules that out.
TEST(SaveLog, WritesThroughALinkAndLeavesTheLinkInPlace) {
  TempFolder folder;
  const std::string target = folder.write_text("target.txt", "old\n");
  const fs::path link = folder.path() / "link.txt";
  fs::create_symlink(target, link);
  ASSERT_TRUE(succeeded(save_log(link.string(), kLog)));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(file_text(target), kLog);
}
#endif

// A failed save says why and leaves what was there.
TEST(SaveLog, RefusesAFolderAndAPathInAMissingFolder) {
  TempFolder folder;
  const fs::path inside = folder.make_folder("logs");
  // A folder cannot be written as a file. The save must fail with a reason, and the folder must
  // still be there afterwards.
  const Status into_folder = save_log(inside.string(), kLog);
  EXPECT_FALSE(into_folder);
  EXPECT_FALSE(into_folder.cause().empty());
  EXPECT_TRUE(fs::is_directory(inside));
  // The parent folder does not exist, and a save must not create it on the way to failing.
  const Status into_missing = save_log((folder.path() / "missing" / "log.txt").string(), kLog);
  EXPECT_FALSE(into_missing);
  EXPECT_FALSE(into_missing.cause().empty());
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

#ifndef _WIN32
// What to do is said in the window: the rule's path and the command that
// installs it, or where the installed rule is.
struct HintCase {
  // The row's name, for the test's own name. In `rule`, nullopt stands for no rule found, and the
  // flag inside says whether the rule is already installed.
  const char* name;
  std::optional<platform::UdevRule> rule;
  std::vector<std::string> says;
};

void PrintTo(const HintCase& row, std::ostream* os) { *os << row.name; }

class ProgrammerHintText : public ::testing::TestWithParam<HintCase> {};

TEST_P(ProgrammerHintText, SaysWhatToDoAboutThePermission) {
  const std::string text = programmer_hint_text(GetParam().rule);
  EXPECT_TRUE(text.starts_with("No programmer connected: check that it is plugged in (product ID 0xBEEF or 0xDEAD)."))
      << text;
  // The text must carry the instructions itself and not send the user to a document.
  EXPECT_EQ(text.find("README"), std::string::npos) << text;
  for (const std::string& part : GetParam().says) EXPECT_NE(text.find(part), std::string::npos) << part;
}

// The same rule file leads to different advice by its flag: false gives the commands to copy and
// reload it, true gives its path and the advice to plug in again. With no rule at all the text
// still names the file and the folder it belongs in.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProgrammerHintText,
    ::testing::Values(
        HintCase{"copy_to_install",
                 platform::UdevRule{"/usr/local/lib/udev/rules.d/70-usb-jtag-spi-updater.rules", false},
                 {"install its udev rule with:\nsudo cp /usr/local/lib/udev/rules.d/70-usb-jtag-spi-updater.rules "
                  "/etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger"}},
        HintCase{"installed",
                 platform::UdevRule{"/usr/lib/udev/rules.d/70-usb-jtag-spi-updater.rules", true},
                 {"udev rule is installed (/usr/lib/udev/rules.d/70-usb-jtag-spi-updater.rules)", "plugging in again"}},
        HintCase{"none_found", std::nullopt, {"70-usb-jtag-spi-updater.rules", "/etc/udev/rules.d"}}),
    [](const ::testing::TestParamInfo<HintCase>& param) { return std::string(param.param.name); });
#endif

// Once the programmer the labels show has gone, the box names it rather
// than saying no programmer was ever connected.
TEST(ProgrammerHintText, AnUnpluggedProgrammerIsNamedAsTheLabelsShowIt) {
  // Passing a connection switches the whole text. Of the fields set here the message shows the
  // path, while the mode and version do not appear in it.
  Connection gone;
  gone.info.path = "/dev/hidraw3";
  gone.mode = DevMode::JtagProgrammer;
  gone.version = 4;
  const std::string text = programmer_hint_text(std::nullopt, &gone);
  EXPECT_EQ(text, "Programmer unplugged: the one shown above, at /dev/hidraw3, is gone. Plug it in again to go on with it.");
}

// Line breaks at either end are dropped and one inside becomes a single space, so "Failed:
// a\r\nb\n" gives "Failed: a b".
TEST(StatusToolTip, IsTheWholeTextOnOneLine) {
  EXPECT_EQ(status_tool_tip("Done... Success!"), "Done... Success!");
  EXPECT_EQ(status_tool_tip("\r\nProgramming RLOCK..."), "Programming RLOCK...");
  EXPECT_EQ(status_tool_tip("Failed: a\r\nb\n"), "Failed: a b");
  // A tool tip shows the text whole, so a long one must come back uncut.
  const std::string long_text = "Busy: the FPGA job is still running; Read JTAG ID Code was not started.";
  EXPECT_EQ(status_tool_tip(long_text), long_text);
  EXPECT_EQ(status_tool_tip(""), "");
}

// `note` is empty when the extension names a kind, and otherwise says which kind was assumed.
struct StartFileCase {
  const char* name;
  const char* path;
  OpenFilter filter;
  const char* note;
};

void PrintTo(const StartFileCase& row, std::ostream* os) { *os << row.name; }

class StartFileKind : public ::testing::TestWithParam<StartFileCase> {};

TEST_P(StartFileKind, IsTheFilterEntryItsExtensionNames) {
  const StartFileCase& c = GetParam();
  const StartFile kind = start_file_kind(c.path);
  EXPECT_EQ(kind.filter, c.filter);
  EXPECT_EQ(kind.note, c.note);
}

// Case does not matter in the extension. Only the file's own name is looked at: in
// "/work.d/design" the dot belongs to the folder, so the file has no extension and falls to DAT
// with a note.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StartFileKind,
    ::testing::Values(StartFileCase{"dat", "/work/top.dat", OpenFilter::Dat, ""},
                      StartFileCase{"dat_in_capitals", "/work/TOP.DAT", OpenFilter::Dat, ""},
                      StartFileCase{"spi", "/work/image.spi", OpenFilter::Spi, ""},
                      StartFileCase{"upd", "/work/fw.Upd", OpenFilter::Upd, ""},
                      StartFileCase{"other", "/work/flash.bin", OpenFilter::Dat,
                                    "flash.bin taken as a DAT file (the default kind)"},
                      StartFileCase{"none", "/work.d/design", OpenFilter::Dat,
                                    "design taken as a DAT file (the default kind)"}),
    [](const ::testing::TestParamInfo<StartFileCase>& param) { return std::string(param.param.name); });

// The form takes the start-up file as the dialog's accept would: its role,
// the actions it enables, the dialog's next folder, and the status bar's note.
TEST(StartFile, TheFormTakesItAsTheOpenDialogWould) {
  // The application runs on a simulated HID backend with nothing attached and on a virtual clock,
  // so the test needs no programmer.
  sim::SimHidBackend nothing_attached;
  platform::VirtualClock clock;
  Application app(nothing_attached, clock);
  app.start("/opt/programs");
  TMainForm& form = app.MainForm;
  // An SPI file goes to the job's SPI path, not its DAT file name, and leaves no note since its
  // extension is known.
  ASSERT_EQ(choose_start_file(form, "/data/boards/image.spi"), OpenFilter::Spi);
  EXPECT_EQ(form.job.var_spifile, "/data/boards/image.spi");
  EXPECT_EQ(form.open_dialog_folder, "/data/boards");
  EXPECT_EQ(form.sb.panel(0), "");
  // The same form takes a second file. An unknown extension is accepted as DAT, and this time the
  // note appears in the first panel.
  ASSERT_EQ(choose_start_file(form, "/data/designs/top.bin"), OpenFilter::Dat);
  EXPECT_EQ(std::string(form.job.get_filename()), "/data/designs/top.bin");
  EXPECT_EQ(form.sb.panel(0), "top.bin taken as a DAT file (the default kind)");
  // A DAT path longer than the job's file field is refused, as the dialog's is.
  EXPECT_FALSE(choose_start_file(form, "/" + std::string(300, 'x') + ".dat"));
  // The refused path lies in "/", so the folder still being that of "top.bin" shows that a refusal
  // changes nothing here.
  EXPECT_EQ(form.open_dialog_folder, "/data/designs");
}

#ifdef _WIN32
// Windows' own HID driver serves the programmer: no udev rule to speak of.
TEST(ProgrammerHintText, SaysWhatToCheckOnWindows) {
  // No rule is passed, as in the "none_found" case elsewhere, but here the advice must lead to
  // Device Manager.
  const std::string text = programmer_hint_text(std::nullopt);
  EXPECT_TRUE(text.starts_with("No programmer connected: check that it is plugged in")) << text;
  EXPECT_NE(text.find("Device Manager"), std::string::npos) << text;
  EXPECT_EQ(text.find("udev"), std::string::npos) << text;
}
#endif

}  // namespace
}  // namespace updater::window
