#pragma once
// The lock of a simulated board folder. A run that uses a board folder
// holds it from before the board is loaded until after it is saved, so two
// runs on one folder take turns: the second loads what the first saved, and
// no change is lost. The lock is an advisory lock on the file board.lock in
// the folder (made on first use, and left there); it ends with its holder,
// however the holder ends. Anything else that serves a board from a folder
// holds it the same way, with a BoardLock of its own (Board::create takes
// one for its folder).

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_lock.h"
#include "platform/result.h"

namespace updater::sim {

// What a run does when another run holds its folder (board_lock=wait|fail).
enum class BoardLockPolicy { Wait, Fail };

// A waiting run's ways out: it says so once, and gives up when asked to stop.
struct BoardLockWait {
  // Told once, when the folder is found held and the wait begins.
  std::function<void(const std::string& line)> on_waiting;
  // Asked between tries: true ends the wait, and the lock is not taken.
  std::function<bool()> stop_requested;
};

class BoardLock {
 public:
  static constexpr const char* kFileName = "board.lock";

  // Takes the lock of the existing folder `folder`. A failure when the
  // folder is held and the policy is Fail, when a stop ended the wait, or
  // when the lock file cannot be opened. A folder this
  // user may not write, with no lock file in it, is not locked: a run there
  // can save no change, so it can lose none.
  static Result<std::unique_ptr<BoardLock>> take(const std::filesystem::path& folder, BoardLockPolicy policy,
                                                 const BoardLockWait& wait);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  BoardLock() = default;

  std::filesystem::path folder_;
  platform::FileLock lock_;
};

}  // namespace updater::sim
