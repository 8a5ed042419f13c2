/*
 * Starts a program with its output and error streams sent to two files, and later signals it and
 * collects its end. The constructor forks and executes; reap() then has to be called until it
 * returns true, which is when the exit status or ending signal is known. A search of PATH for a
 * program is offered separately, as execve does no search itself.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

extern char** environ;

namespace updater::platform {

namespace {

// The pointers borrow the strings' own storage, so `strings` must outlive the result unchanged.
// The closing null is what execve needs to find the end.
std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, const std::filesystem::path& folder, const std::string& name,
                           std::optional<std::vector<std::string>> environment)
    : out_path_(folder / (name + ".out")), err_path_(folder / (name + ".err")) {
  std::vector<char*> argv = c_strings(args);
  std::vector<char*> envp = environment ? c_strings(*environment) : std::vector<char*>{};
  char** env = environment ? envp.data() : environ;
  // The files are emptied here, before the child exists: whoever reads them
  // from now on never sees what an earlier child left in them.
  const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  // The child leaves only through execve or _exit, so it never runs the parent's exit handlers or
  // flushes its copied stdio buffers.
  if (pid == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv.data(), env);
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);
  pid_ = pid;
  // With no child to wait for, a failed fork counts as already ended, with the same 127 the child
  // gives when execve fails.
  if (pid < 0) {
    ended_ = true;
    exit_status_ = 127;
  }
}

void ChildProcess::kill() {
  killed_ = true;
  ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

bool ChildProcess::reap(bool block) {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid_), &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  // Zero comes only from WNOHANG and means the child is still running.
  if (r == 0) return false;
  ended_ = true;
  if (r > 0 && WIFEXITED(status)) exit_status_ = WEXITSTATUS(status);
  if (r > 0 && WIFSIGNALED(status)) end_signal_ = WTERMSIG(status);
  return true;
}

void ChildProcess::send_signal(int signal_number) {
  // Once reaped, the process ID may belong to another process, so nothing is sent.
  if (!ended_) ::kill(static_cast<pid_t>(pid_), signal_number);
}

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty element of PATH stands for the current folder.
    const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

}  // namespace updater::platform
