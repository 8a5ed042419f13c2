// The output file's own rules, past what spi-read shows end to end: what it
// leaves when it is not committed, a partial file of someone else's, the
// targets it refuses, the bound on a special file, and the partial file a
// second Ctrl-C removes.

#include "platform/output_file.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/succeeded.h"
#ifndef _WIN32
#include "support/file_size_limit.h"
#endif

namespace updater::platform {
namespace {

namespace fs = std::filesystem;
using updater::testing::read_bytes;
using updater::testing::succeeded;
using updater::testing::TempFolder;

const std::vector<uint8_t> kBytes{0xDE, 0xAD, 0xBE, 0xEF};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST(OutputFile, UncommittedItLeavesTheOlderFileAsItWasAndNothingElse) {
  TempFolder folder;
  const std::string out = folder.write("out.bin", {1, 2, 3});
  {
    OutputFile file;
    ASSERT_TRUE(succeeded(file.open(out)));
    ASSERT_TRUE(succeeded(file.write(kBytes)));
    EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{1, 2, 3})) << "nothing reaches the file before the commit";
  }
  EXPECT_EQ(read_bytes(out), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"out.bin"});
}

TEST(OutputFile, APartialFileOfSomeoneElsesIsLeftAlone) {
  TempFolder folder;
  const std::string out = folder.file("out.bin");
  folder.write("out.bin.partial", {7});
  OutputFile file;
  ASSERT_TRUE(succeeded(file.open(out)));
  ASSERT_TRUE(succeeded(file.write(kBytes)));
  ASSERT_TRUE(succeeded(file.commit()));
  EXPECT_EQ(read_bytes(out), kBytes);
  EXPECT_EQ(read_bytes(folder.file("out.bin.partial")), std::vector<uint8_t>{7});
  EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"out.bin", "out.bin.partial"}));
}

TEST(OutputFile, RefusesAFolderAndALinkLoopBeforeAnythingIsWritten) {
  TempFolder folder;
  const fs::path dir = folder.make_folder("dir");
  std::error_code no_link;
  fs::create_directory_symlink("dir", folder.path() / "to-dir", no_link);
  // Windows lets only administrators and developer mode make symbolic links.
  if (no_link) GTEST_SKIP() << "this system does not let this user make a symbolic link: " << no_link.message();
  fs::create_symlink("loop-b", folder.path() / "loop-a");
  fs::create_symlink("loop-a", folder.path() / "loop-b");
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {dir.string(), "cannot write " + dir.string() + ": it is a directory"},
      {folder.file("to-dir"), "cannot write " + folder.file("to-dir") + ": it is a directory"},
      {folder.file("loop-a"), "cannot write " + folder.file("loop-a") + ": " + std::strerror(ELOOP)},
  };
  const std::set<std::string> before = names_in(folder.path());
  for (const auto& c : cases) {
    OutputFile file;
    const Status opened = file.open(c.path);
    EXPECT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.cause(), c.error);
  }
  EXPECT_EQ(names_in(folder.path()), before);
  EXPECT_TRUE(fs::is_empty(dir));
}

// A FIFO as Linux makes one.
#ifndef _WIN32
TEST(OutputFile, ASpecialFileIsHeldInMemoryUpToItsBound) {
  TempFolder folder;
  const std::string fifo = folder.file("out.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  OutputFile file;
  ASSERT_TRUE(succeeded(file.open(fifo)));
  const std::vector<uint8_t> most(OutputFile::kMaxHeldBytes - 1, 0x5A);
  ASSERT_TRUE(succeeded(file.write(most)));
  ASSERT_TRUE(succeeded(file.write(std::vector<uint8_t>{1})));
  const Status over = file.write(std::vector<uint8_t>{2});
  EXPECT_FALSE(over);
  EXPECT_EQ(over.cause(), "cannot write " + fifo + ": a special file takes at most 16777216 bytes");
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"out.fifo"});
}

// A file with a second name is written in place; a write that fails there
// leaves it partly written, and the error says how much it holds.
TEST(OutputFile, AFailedWriteInPlaceSaysWhatTheFileHoldsNow) {
  TempFolder folder;
  const std::string out = folder.write("out.bin", std::vector<uint8_t>(100, 7));
  fs::create_hard_link(out, folder.file("second.bin"));
  OutputFile file;
  ASSERT_TRUE(succeeded(file.open(out)));
  EXPECT_TRUE(file.in_place());
  ASSERT_TRUE(succeeded(file.write(std::vector<uint8_t>(3000, 0x5A))));
  Status result;
  {
    const updater::testing::FileSizeLimit limit(1000);
    result = file.commit();
  }
  EXPECT_FALSE(result);
  EXPECT_EQ(result.cause(), "cannot write " + out + ": File too large; written in place, it now holds the first 1000 of the "
                   "3000 bytes");
  EXPECT_EQ(read_bytes(folder.file("second.bin")), std::vector<uint8_t>(1000, 0x5A));
  EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"out.bin", "second.bin"}));
}
#endif

TEST(OutputFile, RefusesAnEmptyName) {
  OutputFile file;
  const Status opened = file.open("");
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.cause(), "cannot write a file without a name");
}

// What a second Ctrl-C calls before the program ends: the partial file of
// an open output goes, a committed file stays.
TEST(OutputFile, TheUnfinishedPartialFileIsRemovedOnRequest) {
  TempFolder folder;
  const std::string done = folder.file("done.bin");
  OutputFile committed;
  ASSERT_TRUE(succeeded(committed.open(done)));
  ASSERT_TRUE(succeeded(committed.write(kBytes)));
  ASSERT_TRUE(succeeded(committed.commit()));

  OutputFile open;
  ASSERT_TRUE(succeeded(open.open(folder.file("out.bin"))));
  ASSERT_TRUE(succeeded(open.write(kBytes)));
  ASSERT_EQ(names_in(folder.path()), (std::set<std::string>{"done.bin", "out.bin.partial"}));
  remove_unfinished_output_files();
#ifndef _WIN32
  // Windows deletes a file still open once the program's end closes it: the
  // test below sees that.
  EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"done.bin"});
#endif
  EXPECT_EQ(read_bytes(done), kBytes);
}

// Writes into FOLDER/out.bin, removes the unfinished files as a second
// Ctrl-C does and ends the program at once, the file still open. The folder
// comes through the environment: on Windows a death test runs in a new
// process of the test program.
[[noreturn]] void end_while_writing() {
  const char* folder = std::getenv("UPDATER_TEST_OUTPUT_FOLDER");
  OutputFile open;
  if (!folder || !open.open(std::string(folder) + "/out.bin") || !open.write(kBytes)) std::_Exit(1);
  remove_unfinished_output_files();
  std::_Exit(3);
}

TEST(OutputFileDeathTest, TheUnfinishedPartialFileIsGoneOnceTheProgramEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempFolder folder;
  // The new process runs this test from its start: it keeps the folder
  // its parent named.
  if (!std::getenv("UPDATER_TEST_OUTPUT_FOLDER")) {
#ifdef _WIN32
    _putenv_s("UPDATER_TEST_OUTPUT_FOLDER", folder.path().string().c_str());
#else
    setenv("UPDATER_TEST_OUTPUT_FOLDER", folder.path().string().c_str(), 1);
#endif
  }
  EXPECT_EXIT(end_while_writing(), ::testing::ExitedWithCode(3), "");
  EXPECT_TRUE(fs::is_empty(folder.path())) << "a partial file is left";
}

}  // namespace
}  // namespace updater::platform
