// Lines appended by several programs at once, to a file whose last line a
// power cut may have left without its end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/locked_append.h"
#include "support/files.h"
#include "support/succeeded.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace updater::platform {
namespace {

using updater::testing::succeeded;
using updater::testing::TempFolder;

TEST(LockedAppend, ADamagedLastLineStaysAndTheNextLineStartsAfterIt) {
  TempFolder folder;
  const std::string file = folder.write_text("records", "{\"a\":1}\n{\"b\":");
  ASSERT_TRUE(succeeded(append_line_locked(file, "{\"c\":3}")));
  ASSERT_TRUE(succeeded(append_line_locked(file, "{\"d\":4}")));
  EXPECT_EQ(updater::testing::read_lines(file),
            (std::vector<std::string>{"{\"a\":1}", "{\"b\":", "{\"c\":3}", "{\"d\":4}"}));

  // A missing file is made; nothing is ever cut off.
  const std::string fresh = folder.file("fresh");
  ASSERT_TRUE(succeeded(append_line_locked(fresh, "x")));
  EXPECT_EQ(updater::testing::read_lines(fresh), std::vector<std::string>{"x"});
  const Status missing = append_line_locked(folder.file("no/such/folder"), "x");
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.cause(), ::testing::HasSubstr("no/such/folder"));
}

#ifndef _WIN32
// Two processes append long lines at once: every line arrives whole, none
// mixed with another, none lost.
TEST(LockedAppend, TwoProcessesAppendingAtOnceNeverMixTheirLines) {
  TempFolder folder;
  const std::string file = folder.file("records");
  constexpr int kLines = 40;
  constexpr std::size_t kLength = 128 * 1024;  // more than one write of a pipe or a page
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int i = 0; i < kLines; ++i)
        if (!append_line_locked(file, std::string(kLength, static_cast<char>('a' + c)) + std::to_string(i)))
          _exit(1);
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = updater::testing::read_lines(file);
  ASSERT_EQ(lines.size(), 2u * kLines);
  int seen[2] = {0, 0};
  for (const std::string& line : lines) {
    ASSERT_GT(line.size(), kLength);
    const int c = line[0] - 'a';
    ASSERT_TRUE(c == 0 || c == 1) << line.substr(0, 8);
    EXPECT_EQ(line.find_first_not_of(line[0]), kLength) << "mixed line";
    // Each process's lines arrive in its order.
    EXPECT_EQ(line.substr(kLength), std::to_string(seen[c]++));
  }
}
#endif

}  // namespace
}  // namespace updater::platform
