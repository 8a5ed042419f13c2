// The lock of a board folder: one holder at a time, a second one waits
// (saying so once, giving up on a stop) or fails at once, and a board holds
// its folder's lock from before its load until it is destroyed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "sim/board.h"
#include "sim/board_lock.h"
#include "support/files.h"

namespace updater::sim {
namespace {

using ::testing::HasSubstr;
using updater::testing::TempFolder;

std::unique_ptr<BoardLock> take(const std::filesystem::path& folder, BoardLockPolicy policy,
                                const BoardLockWait& wait, std::string& error) {
  return BoardLock::take(folder, policy, wait, error);
}

TEST(BoardLock, ASecondHolderFailsAtOnceWithFail) {
  TempFolder folder;
  std::string error;
  const auto first = take(folder.path(), BoardLockPolicy::Fail, {}, error);
  ASSERT_TRUE(first) << error;
  int told = 0;
  BoardLockWait wait;
  wait.on_waiting = [&](const std::string&) { ++told; };
  EXPECT_FALSE(take(folder.path(), BoardLockPolicy::Fail, wait, error));
  EXPECT_EQ(error, "the simulated board folder " + folder.path().string() +
                       " is in use by another run (board_lock=fail)");
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / BoardLock::kFileName));
}

TEST(BoardLock, ASecondHolderWaitsSayingSoOnceUntilTheFirstLetsGo) {
  TempFolder folder;
  std::string error;
  auto first = take(folder.path(), BoardLockPolicy::Wait, {}, error);
  ASSERT_TRUE(first) << error;
  std::vector<std::string> lines;
  int asked = 0;
  BoardLockWait wait;
  wait.on_waiting = [&](const std::string& line) { lines.push_back(line); };
  // The first holder ends while the second waits, after a few tries.
  wait.stop_requested = [&] {
    if (++asked == 3) first.reset();
    return false;
  };
  const auto second = take(folder.path(), BoardLockPolicy::Wait, wait, error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(lines, std::vector<std::string>{"waiting for the simulated board folder " + folder.path().string() +
                                            ", which another run is using"});
  // And now the second one holds it.
  EXPECT_FALSE(take(folder.path(), BoardLockPolicy::Fail, {}, error));
}

TEST(BoardLock, AStopEndsTheWaitWithoutTheLock) {
  TempFolder folder;
  std::string error;
  const auto first = take(folder.path(), BoardLockPolicy::Wait, {}, error);
  ASSERT_TRUE(first) << error;
  BoardLockWait wait;
  wait.stop_requested = [] { return true; };
  EXPECT_FALSE(take(folder.path(), BoardLockPolicy::Wait, wait, error));
  EXPECT_THAT(error, HasSubstr("stopped while waiting for the simulated board folder " + folder.path().string()));
}

TEST(BoardLock, ABoardHoldsItsFolderForItsWholeLife) {
  TempFolder folder;
  const std::string options = "board=" + folder.file("board") + ",board_lock=fail";
  std::string error;
  auto board = Board::create(options, error);
  ASSERT_TRUE(board) << error;
  EXPECT_FALSE(Board::create(options, error));
  EXPECT_THAT(error, HasSubstr("is in use by another run"));
  board.reset();
  error.clear();
  EXPECT_TRUE(Board::create(options, error)) << error;
}

TEST(BoardLock, TheOptionTakesWaitOrFail) {
  std::string error;
  EXPECT_FALSE(Board::create("board_lock=later", error));
  EXPECT_EQ(error, "simulated board option board_lock=later: expected wait or fail");
  EXPECT_EQ(Board::folder_of("idcode=0x049011CF,board=/tmp/b"), std::filesystem::path("/tmp/b"));
  EXPECT_TRUE(Board::folder_of("idcode=0x049011CF").empty());
}

}  // namespace
}  // namespace updater::sim
