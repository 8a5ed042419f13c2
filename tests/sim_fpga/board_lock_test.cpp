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

TEST(BoardLock, ASecondHolderFailsAtOnceWithFail) {
  TempFolder folder;
  const auto first = BoardLock::take(folder.path(), BoardLockPolicy::Fail, {});
  ASSERT_TRUE(first) << first.cause();
  int told = 0;
  BoardLockWait wait;
  wait.on_waiting = [&](const std::string&) { ++told; };
  const auto second = BoardLock::take(folder.path(), BoardLockPolicy::Fail, wait);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.cause(), "the simulated board folder " + folder.path().string() +
                       " is in use by another run (board_lock=fail)");
  EXPECT_EQ(told, 0);
  EXPECT_TRUE(std::filesystem::exists(folder.path() / BoardLock::kFileName));
}

TEST(BoardLock, ASecondHolderWaitsSayingSoOnceUntilTheFirstLetsGo) {
  TempFolder folder;
  auto first = BoardLock::take(folder.path(), BoardLockPolicy::Wait, {});
  ASSERT_TRUE(first) << first.cause();
  std::vector<std::string> lines;
  int asked = 0;
  BoardLockWait wait;
  wait.on_waiting = [&](const std::string& line) { lines.push_back(line); };
  // The first holder ends while the second waits, after a few tries.
  wait.stop_requested = [&] {
    if (++asked == 3) first->reset();
    return false;
  };
  const auto second = BoardLock::take(folder.path(), BoardLockPolicy::Wait, wait);
  ASSERT_TRUE(second) << second.cause();
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(lines, std::vector<std::string>{"waiting for the simulated board folder " + folder.path().string() +
                                            ", which another run is using"});
  // And now the second one holds it.
  EXPECT_FALSE(BoardLock::take(folder.path(), BoardLockPolicy::Fail, {}));
}

TEST(BoardLock, AStopEndsTheWaitWithoutTheLock) {
  TempFolder folder;
  const auto first = BoardLock::take(folder.path(), BoardLockPolicy::Wait, {});
  ASSERT_TRUE(first) << first.cause();
  BoardLockWait wait;
  wait.stop_requested = [] { return true; };
  const auto second = BoardLock::take(folder.path(), BoardLockPolicy::Wait, wait);
  EXPECT_FALSE(second);
  EXPECT_THAT(second.cause(), HasSubstr("stopped while waiting for the simulated board folder " + folder.path().string()));
}

TEST(BoardLock, ABoardHoldsItsFolderForItsWholeLife) {
  TempFolder folder;
  const std::string options = "board=" + folder.file("board") + ",board_lock=fail";
  auto board = Board::create(options);
  ASSERT_TRUE(board) << board.cause();
  const auto second = Board::create(options);
  EXPECT_FALSE(second);
  EXPECT_THAT(second.cause(), HasSubstr("is in use by another run"));
  board->reset();
  const auto third = Board::create(options);
  EXPECT_TRUE(third) << third.cause();
}

TEST(BoardLock, TheOptionTakesWaitOrFail) {
  const auto board = Board::create("board_lock=later");
  EXPECT_FALSE(board);
  EXPECT_EQ(board.cause(), "simulated board option board_lock=later: expected wait or fail");
  EXPECT_EQ(Board::folder_of("idcode=0x049011CF,board=/tmp/b"), std::filesystem::path("/tmp/b"));
  EXPECT_TRUE(Board::folder_of("idcode=0x049011CF").empty());
}

}  // namespace
}  // namespace updater::sim
