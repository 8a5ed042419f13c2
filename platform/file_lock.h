#pragma once
// An advisory lock on a file, held by one holder at a time: flock on Linux,
// LockFileEx on Windows. Two holders in one process exclude each other as
// two processes do. The lock goes with the holder: it ends when the
// FileLock is destroyed or the process ends, however it ends.

#include <cstdint>
#include <string>

#include "platform/result.h"

namespace updater::platform {

class FileLock {
 public:
  enum class Try {
    Taken,       // this FileLock holds the lock now
    Held,        // someone else holds it
    Unwritable,  // there is no such file and none can be made (a read-only folder)
  };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Tries once to take the lock of the file at `path`, made (empty) if it
  // does not exist. The file stays open between tries; it is opened for
  // reading only where it may not be written. Fails with the reason when
  // the file cannot be opened or locked.
  updater::Result<Try> try_take(const std::string& path);
  bool taken() const { return taken_; }

 private:
  void close();

  intptr_t handle_ = -1;  // a descriptor on Linux, a HANDLE on Windows
  bool taken_ = false;
};

}  // namespace updater::platform
