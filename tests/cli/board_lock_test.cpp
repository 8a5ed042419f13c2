// Runs on one simulated board folder at once: each holds the folder from
// before its load until after its save, so the second waits for the first
// (saying so once) and no change of either is lost; with board_lock=fail the
// second fails at once, naming the folder; a stop ends a wait.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/child_process.h"
#include "sim/board_lock.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/trigger_buffer.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

namespace fs = std::filesystem;

// The folder's lock, as another run holds it.
std::unique_ptr<sim::BoardLock> hold(const std::string& folder) {
  fs::create_directories(folder);
  auto lock = sim::BoardLock::take(folder, sim::BoardLockPolicy::Fail, {});
  EXPECT_TRUE(lock) << lock.cause();
  return lock ? std::move(*lock) : nullptr;
}

std::string waiting_line(const std::string& folder) {
  return "usb-updater: waiting for the simulated board folder " + folder + ", which another run is using";
}

struct ActedRun {
  int status = -1;
  std::string err;
};

// Runs the CLI in-process; `action` runs when its error stream shows `trigger`.
ActedRun run_acting_on(std::vector<std::string> args, const std::string& trigger, std::function<void()> action) {
  updater::testing::TriggerBuffer watched({{trigger, std::move(action)}});
  std::stringbuf plain;
  std::ostream out(&plain);
  std::ostream err(&watched);
  ActedRun r;
  r.status = testing::run_on(std::move(args), out, err);
  r.err = watched.str();
  return r;
}

std::ptrdiff_t count_of(const std::string& text, const std::string& line) {
  const auto lines = split_lines(text);
  return std::count(lines.begin(), lines.end(), line);
}

TEST(BoardLockRun, WaitsForTheRunHoldingTheFolderThenSavesOnTopOfIt) {
  TempFolder folder;
  const std::string board = folder.file("board");
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(3000, 1));
  auto other = hold(board);
  // The other run ends while this one waits.
  const ActedRun r = run_acting_on({"--sim=board=" + board, "spi-write", spi}, "waiting for the simulated board folder",
                              [&] { other.reset(); });
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(count_of(r.err, waiting_line(board)), 1) << r.err;
  EXPECT_EQ(run_cli({"--sim=board=" + board, "spi-verify", spi}).status, kExitOk);
}

TEST(BoardLockRun, WithFailARunOnAHeldFolderFailsAtOnceNamingIt) {
  TempFolder folder;
  const std::string board = folder.file("board");
  const auto other = hold(board);
  for (const char* command : {"idcode", "spi-id"}) {
    const auto r = run_cli({"--sim=board=" + board + ",board_lock=fail", command});
    EXPECT_EQ(r.status, kExitUsage) << command;
    EXPECT_EQ(r.err, "usb-updater: the simulated board folder " + board +
                         " is in use by another run (board_lock=fail)\n")
        << command;
  }
  // A run on several programmers says the same.
  const auto gang = run_cli({"--sim=board=" + board + ",board_lock=fail", "--sim", "--all", "idcode"});
  EXPECT_EQ(gang.status, kExitUsage);
  EXPECT_THAT(gang.err, HasSubstr("is in use by another run (board_lock=fail)"));
}

#ifndef _WIN32
TEST(BoardLockRun, CtrlCWhileWaitingEndsTheRunAndChangesNothing) {
  TempFolder folder;
  const std::string board = folder.file("board");
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(3000, 2));
  const auto other = hold(board);
  const ActedRun r = run_acting_on({"--sim=board=" + board, "spi-write", spi}, "waiting for the simulated board folder",
                              [] { std::raise(SIGINT); });
  EXPECT_EQ(r.status, kExitStopped);
  EXPECT_THAT(r.err, HasSubstr("usb-updater: stopped while waiting for the simulated board folder " + board +
                               ", which another run is using; nothing was changed\n"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(board), fs::directory_iterator()),
            std::vector<fs::path>{fs::path(board) / sim::BoardLock::kFileName});
}
#endif

TEST(BoardLockRun, TwoBoardsOfOneRunOnOneFolderAreRefused) {
  TempFolder folder;
  const std::string board = folder.file("board");
  const auto r = run_cli({"--sim=board=" + board, "--sim=board=" + board + "/.", "--all", "idcode"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_EQ(r.err, "usb-updater: two simulated boards name the folder " + board +
                       "/.; each board needs a folder of its own\n");
}

// Two processes at once, as two shells start them: both exit 0 and both
// changes are in the folder afterwards, whichever ran first.
TEST(BoardLockRun, TwoProcessesAtOnceKeepBothChanges) {
  TempFolder folder;
  const std::string board = "--sim=idcode=0x049011CF,board=" + folder.file("board");
  const std::string dat = folder.write("new.dat", tools::build_dat(updater::testing::small_design(3)));
  const std::string spi = folder.write("new.spi", updater::testing::random_bytes(20000, 3));
  const std::string spi2 = folder.write("second.spi", updater::testing::random_bytes(20000, 4));
  struct Pair {
    const char* name;
    std::vector<std::string> first, second;
    std::vector<std::vector<std::string>> checks;  // each must pass afterwards
  };
  const Pair pairs[] = {
      {"program_and_spi_write",
       {board, "program", dat},
       {board, "spi-write", spi},
       {{board, "verify", dat}, {board, "spi-verify", spi}}},
      // The flash holds one image whole, never a mix or the old content.
      {"two_spi_writes", {board, "spi-write", spi}, {board, "spi-write", spi2}, {}},
  };
  for (const Pair& pair : pairs) {
    fs::remove_all(folder.file("board"));
    std::vector<std::string> first = pair.first, second = pair.second;
    first.insert(first.begin(), UPDATER_CLI_PROGRAM);
    second.insert(second.begin(), UPDATER_CLI_PROGRAM);
    platform::ChildProcess a(first, folder.path(), std::string(pair.name) + "-a");
    platform::ChildProcess b(second, folder.path(), std::string(pair.name) + "-b");
    a.wait();
    b.wait();
    EXPECT_EQ(a.exit_status(), kExitOk) << pair.name << ": " << a.err();
    EXPECT_EQ(b.exit_status(), kExitOk) << pair.name << ": " << b.err();
    for (const auto& check : pair.checks) EXPECT_EQ(run_cli(check).status, kExitOk) << pair.name << ": " << check[1];
    if (pair.checks.empty()) {
      const bool one = run_cli({board, "spi-verify", spi}).status == kExitOk;
      const bool other = run_cli({board, "spi-verify", spi2}).status == kExitOk;
      EXPECT_NE(one, other) << pair.name;
    }
  }
}

}  // namespace
}  // namespace updater::cli
