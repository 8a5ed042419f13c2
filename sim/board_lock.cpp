#include "sim/board_lock.h"

#include <chrono>
#include <thread>

#include "platform/file_path.h"

namespace updater::sim {

namespace {

// How often a waiting run tries again: the other run ends at a moment no
// one tells this one, and a tenth of a second is soon enough for a person.
constexpr auto kRetryEvery = std::chrono::milliseconds(100);

}  // namespace

Result<std::unique_ptr<BoardLock>> BoardLock::take(const std::filesystem::path& folder, BoardLockPolicy policy,
                                                   const BoardLockWait& wait) {
  std::unique_ptr<BoardLock> lock(new BoardLock());
  lock->folder_ = folder;
  const std::string path = platform::utf8_path(folder / kFileName);
  const std::string shown = platform::utf8_path(folder);
  for (bool told = false;;) {
    const Result<platform::FileLock::Try> tried = lock->lock_.try_take(path);
    if (!tried) return Status::failure("cannot lock the simulated board folder " + shown + ": " + tried.cause());
    if (*tried != platform::FileLock::Try::Held) return lock;
    if (policy == BoardLockPolicy::Fail)
      return Status::failure("the simulated board folder " + shown + " is in use by another run (board_lock=fail)");
    if (!told && wait.on_waiting)
      wait.on_waiting("waiting for the simulated board folder " + shown + ", which another run is using");
    told = true;
    if (wait.stop_requested && wait.stop_requested())
      return Status::failure("stopped while waiting for the simulated board folder " + shown +
                             ", which another run is using; nothing was changed");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

}  // namespace updater::sim
