#pragma once
// A program run as a child process for a bounded time, for the tests and
// benchmarks that drive the built usb-updater and OpenOCD side by side. Its
// standard output and error go to files, so it never blocks on a full pipe,
// and they can be read while it runs. fork and exec on Linux, CreateProcessW
// on Windows.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace updater::platform {

class ChildProcess {
 public:
  // Starts args[0] with `args`, in `environment` ("NAME=VALUE" each; the
  // caller's own when none is given); its output goes to NAME.out and
  // NAME.err in `folder`. A program that cannot be started exits with
  // status 127.
  ChildProcess(std::vector<std::string> args, const std::filesystem::path& folder, const std::string& name,
               std::optional<std::vector<std::string>> environment = std::nullopt);
  // Kills the child if it still runs, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits for the child to end, however long it takes.
  void wait() { reap(true); }
  // Waits up to `timeout` for the child to end; false while it still runs.
  bool wait_for(std::chrono::milliseconds timeout);
  // Waits up to `timeout`, then kills it; true when it ended by itself.
  bool finish(std::chrono::milliseconds timeout);
  // SIGINT or SIGTERM on Linux; on Windows either one is a Ctrl-Break sent
  // to the child's own process group.
  void send_signal(int signal_number);
  bool running();
  // The child's process ID, valid until it is reaped.
  long long pid() const { return pid_; }

  int exit_status() const { return exit_status_; }  // -1 unless it exited
  int end_signal() const { return end_signal_; }    // the signal that ended it, or 0 (always on Windows)
  std::string out() const;
  std::string err() const;

 private:
  bool reap(bool block);
  void kill();

  long long pid_ = -1;
  void* handle_ = nullptr;  // Windows: the process handle
  bool killed_ = false;     // ended by kill(), so it has no exit status
  bool ended_ = false;
  int exit_status_ = -1;
  int end_signal_ = 0;
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
};

// The path of `program` on PATH (on Windows also `program`.exe), or empty
// when it is not installed.
std::string find_on_path(const std::string& program);

}  // namespace updater::platform
