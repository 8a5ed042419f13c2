/*
 * Waits for a child and reads back its output: timed waits poll reap without blocking, and a
 * forced end is kill followed by a blocking reap.
 */
#include "platform/child_process.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace updater::platform {

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty one.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);  // text: a Windows child's line ends read as on Linux
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr auto kPollInterval = std::chrono::milliseconds(10);

}  // namespace

ChildProcess::~ChildProcess() {
  if (ended_) return;
  kill();
  reap(true);
}

bool ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reaping comes before the deadline check, so a zero timeout still polls once and a child that
  // ends during the last sleep counts as ended.
  while (!reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

bool ChildProcess::finish(std::chrono::milliseconds timeout) {
  if (wait_for(timeout)) return true;
  kill();
  reap(true);
  return false;
}

bool ChildProcess::running() { return !reap(false); }

std::string ChildProcess::out() const { return read_file(out_path_); }
std::string ChildProcess::err() const { return read_file(err_path_); }

}  // namespace updater::platform
