// The SPI flash read-back commands end to end: spi-read, spi-verify and
// spi-write --verify on simulated boards whose flash holds known bytes.
// Whole-chip reads of 2 MiB belong to the benchmark; these read small ranges.

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include "support/cli_run.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif
#include "support/files.h"
#include "support/regex_matchers.h"
#include "support/trigger_buffer.h"

namespace updater::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using testing::run_cli;
using testing::split_lines;
using updater::testing::random_bytes;
using updater::testing::read_bytes;
using updater::testing::TempFolder;

// Equals 2097152 bytes, so valid flash addresses run from 0 to 0x1FFFFF. The slices taken below
// and the byte counts in the expected messages rely on this size.
constexpr uint32_t kChip = 0x200000;

// A board folder whose flash holds `contents` (2 MiB); "--sim=board=DIR".
std::string board_with(const TempFolder& folder, const std::vector<uint8_t>& contents,
                        const std::string& options = "") {
  // An existing folder is no error here, so a test can call this again on the same folder to give
  // the board new flash bytes, as the spi-verify test does.
  fs::create_directories(folder.path() / "board");
  folder.write("board/spi-flash.bin", contents);
  // Extra options go ahead of board= and bring their own comma: "jedec=0xEF4010" gives
  // "--sim=jedec=0xEF4010,board=DIR", while no options give "--sim=board=DIR".
  return "--sim=" + options + (options.empty() ? "" : ",") + "board=" + folder.file("board");
}

// Nothing is checked here: from + n must not exceed v.size(), or the iterators run past the end.
// The braces still pick the iterator-pair constructor, because iterators do not convert to uint8_t
// elements.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, uint32_t from, uint32_t n) {
  return {v.begin() + from, v.begin() + from + n};
}

// ---- spi-read -------------------------------------------------------------------------------

class SpiRead : public ::testing::TestWithParam<bool> {};

// Runs once for each link mode, and the three ranges share one board. A range must give the same
// bytes in both modes; what differs is the extra line on stdout.
TEST_P(SpiRead, ReadsTheRangeGivenAtTheStartAcrossA64KiBBoundaryAndAtTheTop) {
  const bool fast = GetParam();
  TempFolder folder;
  const auto contents = random_bytes(kChip, 31);
  const std::string board = board_with(folder, contents);
  const struct {
    // Options as typed after the file name. The rows mix "--offset=V" with "--offset V" and
    // hexadecimal with decimal, so both spellings and both bases get parsed.
    std::vector<std::string> range;
    // The expected range is stated apart from the options because the last row gives no length:
    // 2096896 is 0x1FFF00, which leaves 0x200000 - 0x1FFF00 = 0x100 bytes. The middle row ends
    // before 0x10010, so 16 of its 32 bytes lie on either side of 0x10000.
    uint32_t offset;
    uint32_t length;
  } cases[] = {
      {{"--length", "0x200"}, 0, 0x200},
      {{"--offset=0xFFF0", "--length", "32"}, 0xFFF0, 32},
      {{"--offset", "2096896"}, 0x1FFF00, 0x100},  // no length: to the end of the chip
  };
  for (const auto& c : cases) {
    const std::string out = folder.file("out.bin");
    std::vector<std::string> args{board, "spi-read", out};
    // The link option goes in front of the command name, while the range options are appended
    // after the output file.
    if (fast) args.insert(args.begin(), "--fast-link");
    args.insert(args.end(), c.range.begin(), c.range.end());
    const auto r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_bytes(out), slice(contents, c.offset, c.length));
    const auto lines = split_lines(r.out);
    // Has to be an ASSERT: the next check indexes size() - 2, which would wrap around with fewer
    // than two lines. Counting from the back lets the same checks serve both link modes.
    ASSERT_EQ(lines.size(), fast ? 3u : 2u) << r.out;  // fast: "Fast link mode: on." first
    EXPECT_EQ(lines[lines.size() - 2], "SPI Flash ID Code: BF2541, 2097152 bytes");
    char line[160];
    // %06X pads the address to six digits, so offset 0xFFF0 is expected as 0x00FFF0.
    std::snprintf(line, sizeof line, "Read %u bytes of the SPI flash from 0x%06X into %s.", c.length, c.offset,
                  out.c_str());
    EXPECT_EQ(lines.back(), line);
    // Just the end of the outcome line is compared, as its beginning repeats the command with
    // options that differ from row to row.
    EXPECT_THAT(split_lines(r.err).back(), ::testing::EndsWith(": " + std::to_string(c.length) +
                                                               " bytes read from sim:0.0: success"));
    // The next row then has to create the file itself and cannot pass on bytes left by this one.
    fs::remove(out);
  }
}

// Bool() yields false and then true, which the name function turns into the suffixes "standard"
// and "fast". GoogleTest needs these suffixes to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(LinkModes, SpiRead, ::testing::Bool(),
                         [](const auto& param) { return std::string(param.param ? "fast" : "standard"); });

// A plain TEST may share the name SpiRead with the parameterized fixture, since the instantiated
// suite is called LinkModes/SpiRead.
TEST(SpiRead, WithoutALengthReadsTheWholeChipItsIdTells) {
  // A 64 KiB chip by its JEDEC ID, so the whole of it reads quickly.
  TempFolder folder;
  // The flash file still holds 2 MiB. The size told by the ID is what limits the read, so the
  // output must be the first 0x10000 bytes and no more.
  const auto contents = random_bytes(kChip, 32);
  const std::string out = folder.file("all.bin");
  const auto r = run_cli({"--fast-link", board_with(folder, contents, "jedec=0xEF4010"), "spi-read", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(out), slice(contents, 0, 0x10000));
  EXPECT_THAT(split_lines(r.out), Contains("SPI Flash ID Code: EF4010, 65536 bytes"));
  // The estimate comes before the read: 2^19 bits, 30 a request.
  EXPECT_THAT(split_lines(r.out), Contains("Reading 65536 bytes of the SPI flash from 0x000000: 34954 "
                                           "transfers, estimated at 35 s (1 ms a transfer)."));
  // The figures follow from the size: 65536 * 8 = 524288 bits, divided by 30 and rounded up, is
  // 17477 requests. Twice that is 34954 transfers, and at 1 ms each they take about 35 s.
  EXPECT_THAT(r.err, HasSubstr("status: Reading SPI Flash... estimated at 35 s\n"));
  // The whole line is compared, which also shows that --fast-link and --sim are not repeated in
  // the outcome.
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: spi-read " + out + ": 65536 bytes read from sim:0.0: success");
}

TEST(SpiRead, ARangePastTheChipOrTheAddressSpaceIsRefusedWithStatus2AndNoFile) {
  TempFolder folder;
  const std::string out = folder.file("out.bin");
  // The rows sit right at the limits. Messages name the last address inclusively: offset 0x1FFFFF
  // with length 2 ends at 0x200000, one past the chip's last byte. Three address bytes reach 2^24
  // = 0x1000000, so offset 0xFFFFFF with length 2 is one byte too long.
  const struct {
    std::vector<std::string> args;
    // A part of the message, looked for in stdout and stderr together, so a row need not say which
    // stream carries it.
    std::string message;
  } cases[] = {
      // Told by the chip's ID, before the read begins.
      {{"--offset", "0x200000"}, "0x200000 to 0x200000 is past the end of the SPI flash (2097152 bytes"},
      {{"--offset", "0x1FFFFF", "--length", "2"}, "0x1FFFFF to 0x200000 is past the end of the SPI flash"},
      {{"--length", "0x200001"}, "0x000000 to 0x200000 is past the end of the SPI flash"},
      // Told by the command line, before any transfer.
      {{"--offset", "0x1000000"}, "past the 16 MiB (0x1000000) that 3-byte flash addresses reach"},
      {{"--offset", "0xFFFFFF", "--length", "2"}, "past the 16 MiB (0x1000000) that 3-byte flash addresses reach"},
      {{"--length", "0x1000001"}, "past the 16 MiB (0x1000000) that 3-byte flash addresses reach"},
      // Too large even for 64 bits: still a number.
      {{"--length", "99999999999999999999"},
       "--length 99999999999999999999: past the 16 MiB (0x1000000) that 3-byte flash addresses reach"},
      {{"--offset", "0x10000000000000000"},
       "--offset 0x10000000000000000: past the 16 MiB (0x1000000) that 3-byte flash addresses reach"},
      {{"--length", "0"}, "--length 0: nothing to read"},
      {{"--offset", "12k"}, "--offset 12k: not a number"},
      {{"--offset", "-1"}, "--offset -1: not a number"},
      {{"--offset", "0x"}, "--offset 0x: not a number"},
      {{"--offset", "1", "--offset", "2"}, "--offset is given twice"},
      {{"--length"}, "option --length needs a value"},
      {{"--padding"}, "unknown option '--padding'"},
      {{"second.bin"}, "unexpected argument 'second.bin'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--sim", "spi-read", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_cli(args);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the printed
    // arguments tell which row it was.
    EXPECT_EQ(r.status, kExitUsage) << ::testing::PrintToString(c.args) << r.err;
    EXPECT_THAT(r.out + r.err, HasSubstr(c.message)) << ::testing::PrintToString(c.args);
    // Checked after every row, because the path is shared: a file created by one refused command
    // would otherwise go unnoticed or be blamed on another.
    EXPECT_FALSE(fs::exists(out));
  }
  // Output names that cannot be used: a folder, a path inside a folder that does not exist, no
  // name, and an empty one. The first element spells out its type because a bare nested brace list
  // gives the range-for nothing to deduce from.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sim", "spi-read", folder.path().string()},
        {"--sim", "spi-read", folder.file("missing/out.bin")}, {"--sim", "spi-read"}, {"--sim", "spi-read", ""}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitUsage) << r.err;
    // A read that gets as far as the chip prints its ID on stdout, so empty output shows that the
    // refusal came earlier.
    EXPECT_EQ(r.out, "");
  }
}

TEST(SpiRead, AReadThatFailsLeavesNoFileAndAnOlderOneAsItWas) {
  TempFolder folder;
  // Three known bytes stand for an earlier result, so any write to the final path before the read
  // is complete would show.
  const std::string out = folder.write("out.bin", {1, 2, 3});
  // Reply 2000 comes in the middle of the read (the ID read has 33).
  const auto r = run_cli({"--sim=drop_reply=2000", "spi-read", out, "--length", "0x2000"});
  // The length matters here: the read must need more than 2000 replies for the dropped one to fall
  // inside it. With a much shorter range the command could finish before the fault occurs.
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_THAT(split_lines(r.err).back(), HasSubstr("failed: the programmer did not answer ("));
  EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{1, 2, 3}));
  // The simulated board has no folder of its own in this test, so out.bin is the one entry
  // expected; a temporary file left beside it would make two.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left";

  // A programmer in the wrong mode gives kExitFailed, not kExitUsage: the command line is valid
  // and the attached device is what cannot do the work.
  const auto bootloader = run_cli({"--sim=mode=bootloader", "spi-read", out, "--length", "16"});
  EXPECT_EQ(bootloader.status, kExitFailed);
  EXPECT_THAT(bootloader.err, HasSubstr("needs a programmer in JTAG programmer mode"));
}

// The read goes to a new file beside FILE; one of the names it tries that
// exists already, such as another run's FILE.partial, is left as it is.
TEST(SpiRead, AnExistingPartialFileIsNeverOverwritten) {
  TempFolder folder;
  const std::vector<uint8_t> contents = updater::testing::random_bytes(0x200000, 31);
  // The board's folder lies beside the output file, which is why "board" appears in the list of
  // names at the end.
  const std::string board = board_with(folder, contents);
  const std::string out = folder.write("out.bin", {1, 2, 3});
  const std::vector<uint8_t> other_run{9, 8, 7};
  folder.write("out.bin.partial", other_run);

  const auto r = run_cli({board, "spi-read", out, "--length", "64"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The older out.bin is replaced even though the name out.bin.partial was taken, so the read must
  // have found another temporary name.
  EXPECT_EQ(read_bytes(out), std::vector<uint8_t>(contents.begin(), contents.begin() + 64));
  EXPECT_EQ(read_bytes(folder.file("out.bin.partial")), other_run);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"board", "out.bin", "out.bin.partial"})) << "no temporary file is left";
}


// Links, FIFOs and device nodes as Linux makes them.
#ifndef _WIN32
// ---- what spi-read writes into -------------------------------------------------------------

// The path spi-read is given, and what the test keeps to check what landed.
struct OutputTarget {
  // A FIFO reader still waiting for a writer (the test failed first) gets
  // an end of file, so that waiting for it ends.
  ~OutputTarget() {
    // No reader was started, or it has finished: nothing to release. Otherwise it may be blocked
    // opening the FIFO, and the destructor of a future from std::async waits for its thread, so
    // the test would hang.
    if (!reader.valid() || reader.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
    // Opening the write end and closing it again gives the reader its end of file. O_NONBLOCK
    // makes the open fail instead of blocking when no reader has the FIFO open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

  // Declared before the reader on purpose: members are destroyed in reverse order, so the reader's
  // thread has ended before the folder goes away.
  TempFolder folder;
  std::string path;
  // Empty means the case can run. It is a string, not a GTEST_SKIP inside the setup, because that
  // macro returns just from the function it stands in.
  std::string skip;                          // why this machine cannot make the case
  std::future<std::vector<uint8_t>> reader;  // the FIFO's reader
};

struct OutputCase {
  // Becomes the suffix of the test's name, so it must be unique among the rows and hold nothing
  // but letters, digits and underscores.
  const char* name;
  // Runs before the board is created and must set path, or give a reason in skip. It returns void,
  // as the ASSERT macros used in some of these functions require.
  std::function<void(OutputTarget&)> make;
  // What the target holds after a read of `read`.
  std::function<void(OutputTarget&, const std::vector<uint8_t>& read)> check;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// OutputCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const OutputCase& row, std::ostream* os) { *os << row.name; }

// The links stay as they were, and the file they lead to holds the read.
void expect_link(const std::string& link, const std::string& leads_to) {
  // symlink_status looks at the link itself; fs::status would follow it and report on the file
  // behind it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << link << " was replaced";
  // read_symlink returns the stored text unresolved, so a relative target such as "../b/real.bin"
  // is compared exactly as it was created.
  EXPECT_EQ(fs::read_symlink(link).string(), leads_to) << link;
}

// The path itself must be a regular file: a symbolic link fails the first check even when it leads
// to the right bytes.
void expect_regular_file(const fs::path& path, const std::vector<uint8_t>& read) {
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << path;
  EXPECT_EQ(read_bytes(path.string()), read) << path;
}

class SpiReadOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(SpiReadOutput, WritesThroughLinksAndIntoSpecialFilesWithoutReplacingThem) {
  const OutputCase& c = GetParam();
  OutputTarget target;
  c.make(target);
  // Must come before the run, since a skipped case has no usable target. It also saves generating
  // 2 MiB of flash contents.
  if (!target.skip.empty()) GTEST_SKIP() << target.skip;
  const auto contents = random_bytes(kChip, 33);
  const std::string board = board_with(target.folder, contents);

  // The range starts at 0x100, so bytes wrongly taken from address 0 would not match. The length
  // 0x3000 is the 12288 bytes named in the outcome line, which spells the options as
  // --offset=0x100 although they were given as separate arguments.
  const auto r = run_cli({board, "spi-read", target.path, "--offset", "0x100", "--length", "0x3000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(split_lines(r.err).back(),
            "usb-updater: spi-read " + target.path + " --offset=0x100 --length=0x3000: 12288 bytes read from "
            "sim:0.0: success");
  c.check(target, slice(contents, 0x100, 0x3000));
  // Searched recursively because a temporary file may be made next to the real target, which in
  // the chain case lies in a subfolder.
  for (const auto& entry : fs::recursive_directory_iterator(target.folder.path()))
    EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path() << " is left";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SpiReadOutput,
    ::testing::Values(
        OutputCase{"older_file",
                   [](OutputTarget& to) { to.path = to.folder.write("out.bin", {1, 2, 3}); },
                   [](OutputTarget& to, const auto& read) { expect_regular_file(to.path, read); }},
        OutputCase{"link",
                   [](OutputTarget& to) {
                     to.folder.write("real.bin", {1, 2, 3});
                     to.path = to.folder.file("out.bin");
                     // A relative link target is resolved from the folder holding the link, not
                     // from the working directory of the test.
                     fs::create_symlink("real.bin", to.path);
                   },
                   [](OutputTarget& to, const auto& read) {
                     expect_link(to.path, "real.bin");
                     expect_regular_file(to.folder.path() / "real.bin", read);
                   }},
        OutputCase{"chain_across_folders",
                   [](OutputTarget& to) {
                     // out.bin -> a/first -> ../b/real.bin, each relative to its own folder.
                     to.folder.make_folder("a");
                     to.folder.make_folder("b");
                     to.folder.write("b/real.bin", {1, 2, 3});
                     fs::create_symlink("../b/real.bin", to.folder.path() / "a/first");
                     to.path = to.folder.file("out.bin");
                     fs::create_symlink("a/first", to.path);
                   },
                   [](OutputTarget& to, const auto& read) {
                     // Both links are checked: following just the first would put the data at
                     // a/first and replace the second link by a file.
                     expect_link(to.path, "a/first");
                     expect_link(to.folder.file("a/first"), "../b/real.bin");
                     expect_regular_file(to.folder.path() / "b/real.bin", read);
                   }},
        OutputCase{"dangling_link",
                   [](OutputTarget& to) {
                     to.path = to.folder.file("out.bin");
                     // Nothing named made.bin exists yet, so the read has to create the file where
                     // the link points and not at the link's own path.
                     fs::create_symlink("made.bin", to.path);
                   },
                   [](OutputTarget& to, const auto& read) {
                     expect_link(to.path, "made.bin");
                     expect_regular_file(to.folder.path() / "made.bin", read);
                   }},
        OutputCase{"fifo_with_a_reader",
                   [](OutputTarget& to) {
                     to.path = to.folder.file("out.fifo");
                     ASSERT_EQ(::mkfifo(to.path.c_str(), 0600), 0) << std::strerror(errno);
                     // Opening a FIFO for reading blocks until a writer opens it, so the reader
                     // needs its own thread; a deferred task would not start until get(). The FIFO
                     // is created first so that the reader has something to open, and the path is
                     // copied so that the thread does not depend on the target object.
                     to.reader = std::async(std::launch::async, [path = to.path] { return read_bytes(path); });
                   },
                   [](OutputTarget& to, const auto& read) {
                     // get() waits until the writer has closed the FIFO, then leaves the future
                     // invalid, so the destructor of OutputTarget has nothing left to release.
                     EXPECT_TRUE(to.reader.get() == read) << "the reader did not get the read";
                     EXPECT_TRUE(fs::is_fifo(fs::symlink_status(to.path)));
                   }},
        // A file replaced keeps what it allowed whom, and, when root runs
        // the read, whose it is.
        OutputCase{"file_only_its_owner_reads",
                   [](OutputTarget& to) {
                     to.path = to.folder.write("out.bin", {1, 2, 3});
                     // Mode 0600 is narrower than what a new file usually gets, so a replacement
                     // that did not take over the old permissions would be noticed.
                     fs::permissions(to.path, fs::perms::owner_read | fs::perms::owner_write);
                     // Giving a file to another user takes root. Both IDs differ from root's 0, so
                     // a new file left in root's ownership would fail the check.
                     if (::geteuid() == 0) {
                       ASSERT_EQ(::chown(to.path.c_str(), 1234, 2345), 0) << std::strerror(errno);
                     }
                   },
                   [](OutputTarget& to, const auto& read) {
                     expect_regular_file(to.path, read);
                     EXPECT_EQ(fs::status(to.path).permissions() & fs::perms::all,
                               fs::perms::owner_read | fs::perms::owner_write);
                     // std::filesystem has no query for a file's owner or group, hence the POSIX
                     // call.
                     struct stat now {};
                     ASSERT_EQ(::stat(to.path.c_str(), &now), 0);
                     if (::geteuid() == 0) {
                       EXPECT_EQ(now.st_uid, 1234u);
                       EXPECT_EQ(now.st_gid, 2345u);
                     }
                   }},
        // Every name of a file with several shows the read: it is written
        // in place, not replaced.
        OutputCase{"file_with_a_second_name",
                   [](OutputTarget& to) {
                     // Longer than the read on purpose: 0x5000 bytes against 0x3000. Writing in
                     // place must also cut the file to its new length, or 0x2000 bytes of 0xEE
                     // would remain at the end.
                     to.path = to.folder.write("out.bin", std::vector<uint8_t>(0x5000, 0xEE));
                     fs::create_hard_link(to.path, to.folder.file("second.bin"));
                   },
                   [](OutputTarget& to, const auto& read) {
                     expect_regular_file(to.path, read);
                     // Had a new file been renamed over out.bin, second.bin would still hold the
                     // old bytes and the link count would have dropped to 1.
                     expect_regular_file(to.folder.file("second.bin"), read);
                     EXPECT_EQ(fs::hard_link_count(to.path), 2u);
                   }},
        OutputCase{"device_node",
                   [](OutputTarget& to) {
                     // The null device's number, on a node of the test's own.
                     to.path = to.folder.file("null");
                     // Each condition that rules the case out ends the chain with its reason.
                     // Creating the node is not enough: on a nodev mount mknod can succeed while
                     // opening the node fails, so it is opened once as a trial.
                     if (::geteuid() != 0) {
                       to.skip = "making a device node needs root";
                     } else if (::mknod(to.path.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
                       to.skip = std::string("mknod failed: ") + std::strerror(errno);
                     } else if (const int fd = ::open(to.path.c_str(), O_WRONLY | O_CLOEXEC); fd < 0) {
                       to.skip = std::string("the node cannot be opened (a nodev mount?): ") + std::strerror(errno);
                     } else {
                       ::close(fd);
                     }
                   },
                   [](OutputTarget& to, const auto&) {
                     // The null device keeps nothing that could be read back, so the bytes are
                     // ignored and just the kind of node is checked.
                     EXPECT_TRUE(fs::is_character_file(fs::symlink_status(to.path))) << "the node was replaced";
                   }}),
    [](const ::testing::TestParamInfo<OutputCase>& param) { return std::string(param.param.name); });

// The whole read waits for a FIFO's reader, and a stop while it waits ends
// the run at once, with the FIFO unwritten.
TEST(SpiRead, AStopEndsTheWaitForAFifoThatNobodyReads) {
  TempFolder folder;
  const std::string fifo = folder.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  // The signal is raised once the error stream shows 100%, when the data is complete and the open
  // FIFO write is what remains. The run must have its SIGINT handler installed by then, as the
  // default action would end the whole test process.
  updater::testing::TriggerBuffer watched({{"progress: 100%", [] { std::raise(SIGINT); }}});
  std::stringbuf plain;
  // run_on takes the streams from the caller, which is what lets the trigger buffer see the
  // messages while the command is still running.
  std::ostream out(&plain), err(&watched);
  const int status = testing::run_on({"--sim", "spi-read", fifo, "--length", "0x100"}, out, err);
  EXPECT_EQ(status, kExitStopped);
  EXPECT_THAT(watched.str(), HasSubstr("stopped: the SPI flash is unchanged; all 256 bytes were read, and " + fifo +
                                       " was not written; run "));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

// The trace is part of what a run keeps: when it cannot be written whole
// (here no file of the process may grow past 4 KiB), the read is not put in
// place and an older file stays as it was.
TEST(SpiRead, ATraceThatCannotBeWrittenWholeKeepsTheOlderFile) {
  TempFolder folder;
  const std::string out = folder.write("out.bin", {1, 2, 3});
  const std::string trace = folder.file("trace.txt");
  // Declared outside the block so that the result outlives the size limit, which applies to the
  // whole process and should be gone before the checks run.
  testing::CliResult r;
  {
    const updater::testing::FileSizeLimit limit(4096);
    // The read itself is just 256 bytes, far below 4096, so the trace is what reaches the limit.
    r = run_cli({"--sim", "--trace", trace, "spi-read", out, "--length", "0x100"});
  }
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(split_lines(r.err).back(), "usb-updater: spi-read " + out + " --length=0x100 on sim:0.0: failed: writing "
                                       "the trace file " + trace + " failed; the result of Read SPI Flash was not kept");
  EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{1, 2, 3}));
  // The incomplete trace stays on disk, while the temporary file with the flash bytes must be
  // gone.
  EXPECT_EQ(updater::testing::file_names(folder.path()), (std::vector<std::string>{"out.bin", "trace.txt"}));
}
#endif

TEST(SpiRead, QuietLeavesTheOutcomeAndVerboseAddsTheTransfers) {
  TempFolder folder;
  const std::string out = folder.file("out.bin");
  const auto quiet = run_cli({"-q", "--sim", "spi-read", out, "--length", "16"});
  ASSERT_EQ(quiet.status, 0);
  // Compared with the entire error stream, so any status or progress line printed under -q fails
  // the test.
  EXPECT_EQ(quiet.err, "usb-updater: spi-read " + out + " --length=16: 16 bytes read from sim:0.0: success\n");
  const auto verbose = run_cli({"-v", "--sim", "spi-read", out, "--length", "16"});
  ASSERT_EQ(verbose.status, 0);
  // The counts are matched as a pattern, so a change in how many transfers a read takes does not
  // break this check.
  EXPECT_THAT(verbose.err, updater::testing::ContainsRegex("usb-updater: Read SPI Flash: [0-9]+ requests, [0-9]+ replies"));
}

// ---- spi-verify -------------------------------------------------------------------------------

TEST(SpiVerify, FindsASingleChangedByteAtItsAddress) {
  TempFolder folder;
  const auto image = random_bytes(4096, 33);
  auto contents = random_bytes(kChip, 34);
  // The image covers just the first 4096 bytes; the rest of the chip holds unrelated data, which
  // the comparison must ignore.
  std::copy(image.begin(), image.end(), contents.begin());
  const std::string spi = folder.write("image.spi", image);
  {
    const auto r = run_cli({board_with(folder, contents), "spi-verify", spi});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(split_lines(r.out).back(), "SPI flash verified: 4096 bytes match.");
    EXPECT_EQ(split_lines(r.err).back(),
              "usb-updater: spi-verify " + spi + ": 4096 bytes verified on sim:0.0: success");
  }
  // XOR with a nonzero mask changes the byte whatever its random value was, so exactly one byte
  // differs.
  contents[0xABC] ^= 0x40;
  for (const char* link : {"--fast-link", "-q"}) {
    // board_with is called again here to write the changed contents into the board's flash file;
    // changing the vector alone would have no effect on the board.
    const auto r = run_cli({link, board_with(folder, contents), "spi-verify", spi});
    EXPECT_EQ(r.status, kExitFailed) << link;
    char cause[160];
    // Both byte values come from the test's own vectors, so the message must show the flash and
    // file bytes in the right order and not merely name the address.
    std::snprintf(cause, sizeof cause, "1 of 4096 bytes differ, the first at 0x000ABC (flash 0x%02X, file 0x%02X)",
                  contents[0xABC], image[0xABC]);
    // Quiet, the outcome line alone tells it.
    if (std::string(link) == "-q")
      EXPECT_EQ(r.out, "");
    else
      EXPECT_EQ(split_lines(r.out).back(), "Verify failed: " + std::string(cause) + ".");
    EXPECT_EQ(split_lines(r.err).back(), "usb-updater: spi-verify " + spi + " on sim:0.0: failed: " + cause);
  }
}

TEST(SpiVerify, NeedsAFileThatExistsAndTakesOnlyPadding) {
  TempFolder folder;
  // The file exists, so the rows that name it are refused because of their options and not for a
  // missing input.
  const std::string spi = folder.write("image.spi", {1});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sim", "spi-verify"}, {"--sim", "spi-verify", folder.file("missing.spi")},
        {"--sim", "spi-verify", spi, "--offset", "4"}, {"--sim", "spi-verify", spi, "--verify"},
        {"--sim", "spi-write", spi, "--padding"}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, kExitUsage) << ::testing::PrintToString(args) << r.err;
  }
}

// ---- spi-write --verify ---------------------------------------------------------------------------

TEST(SpiWriteVerify, PassesOnAGoodChipAndFailsOnOneThatLosesABit) {
  TempFolder folder;
  auto image = random_bytes(3000, 35);
  // 0x5A has bit 0 clear, and programming flash can only turn ones into zeros. A cell that fails
  // to clear that bit reads back as 0x5B. A random byte with bit 0 already set would match even on
  // the weak chip.
  image[0x100] = 0x5A;  // bits to clear at the weak byte
  const std::string spi = folder.write("image.spi", image);

  const auto good = run_cli({"--sim", "spi-write", spi, "--verify"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(split_lines(good.out).back(), "SPI flash verified: 3000 bytes match.");
  // The two counts differ because the write covers 1835008 bytes of the chip, while the
  // verification compares just the 3000 bytes that came from the file.
  EXPECT_EQ(split_lines(good.err).back(),
            "usb-updater: spi-write " + spi + " --verify: 1835008 bytes written and 3000 verified to sim:0.0: success");

  // Here --verify stands before the file name and above it stands after, so both orders have to be
  // accepted.
  const auto weak = run_cli({"--sim=spi_lose_bit=0x100", "spi-write", "--verify", spi});
  EXPECT_EQ(weak.status, kExitFailed) << weak.err;
  EXPECT_EQ(split_lines(weak.out).back(),
            "Verify failed: 1 of 3000 bytes differ, the first at 0x000100 (flash 0x5B, file 0x5A).");
  EXPECT_THAT(split_lines(weak.err).back(),
              HasSubstr("on sim:0.0: failed: 1 of 3000 bytes differ"));
  // Reaching this status shows that the failure comes from the comparison afterwards and not from
  // the write.
  EXPECT_THAT(weak.err, HasSubstr("status: Done...\n")) << "the write itself went through";
}

}  // namespace
}  // namespace updater::cli
