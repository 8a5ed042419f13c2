/*
 * Starts a child process with its output and error going to two files and its input empty, then
 * waits for it, interrupts it or ends it; a separate function looks programs up on PATH. After a
 * successful start, handle_ stays open until reap sees the process end, closes it and sets ended_.
 * Later calls to reap and send_signal check ended_ first, so they do not use the closed handle.
 */
#include "platform/child_process.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "platform/wide_text.h"
#include "platform/windows_command_line.h"

namespace updater::platform {

namespace {

// A file the child inherits as its standard output or error, emptied now.
HANDLE inheritable_output(const std::filesystem::path& path) {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  // Handles are not inheritable by default; without this the child could not use the one named in
  // its startup data.
  inherit.bInheritHandle = TRUE;
  return CreateFileW(path.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE inheritable_null_input() {
  SECURITY_ATTRIBUTES inherit{};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  // Reading NUL gives end of file at once, so a child that reads its input does not wait for the
  // console.
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// "NAME=VALUE" strings as an environment block: each one ends with a null,
// and the block with another.
std::wstring environment_block(const std::vector<std::string>& environment) {
  // A=1 and B=2 become "A=1\0B=2\0\0"; the extra null is how the system finds the end.
  std::wstring block;
  for (const std::string& entry : environment) {
    block += wide_from_utf8(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void close(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> args, const std::filesystem::path& folder, const std::string& name,
                           std::optional<std::vector<std::string>> environment)
    : out_path_(folder / (name + ".out")), err_path_(folder / (name + ".err")) {
  const HANDLE out = inheritable_output(out_path_);
  const HANDLE err = inheritable_output(err_path_);
  const HANDLE in = inheritable_null_input();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  // CreateProcessW may write into the command line, so it needs a modifiable buffer of its own.
  std::wstring command_line = wide_from_utf8(windows_command_line(args));
  std::wstring env_block = environment ? environment_block(*environment) : std::wstring();
  // A process group of its own, so that a Ctrl-Break reaches the child alone.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
  PROCESS_INFORMATION child{};
  // The program is named separately from the command line, and CreateProcessW does not search PATH
  // for a name given this way. Inheritance must be TRUE for the three standard handles to reach
  // the child. A null environment gives the child this process's own.
  const BOOL started =
      CreateProcessW(wide_from_utf8(args.at(0)).c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                     environment ? env_block.data() : nullptr, nullptr, &startup, &child);
  // The child has its own copies by now, so these are closed whether or not the start succeeded.
  close(out);
  close(err);
  close(in);
  if (!started) {
    // A failed start looks like a child that has already ended with 127, the status a POSIX shell
    // gives for a command not found. reap then returns true without a handle to wait on.
    ended_ = true;
    exit_status_ = 127;
    return;
  }
  CloseHandle(child.hThread);
  handle_ = child.hProcess;
  pid_ = child.dwProcessId;
}

void ChildProcess::kill() {
  // Tells reap to leave exit_status_ alone, since the code 1 comes from this call and not from the
  // child.
  killed_ = true;
  TerminateProcess(handle_, 1);
}

bool ChildProcess::reap(bool block) {
  if (ended_) return true;
  // A timeout of 0 only polls, so a child still running gives false at once.
  if (WaitForSingleObject(handle_, block ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  ended_ = true;
  DWORD code = 0;
  if (!killed_ && GetExitCodeProcess(handle_, &code)) exit_status_ = static_cast<int>(code);
  CloseHandle(handle_);
  return true;
}

void ChildProcess::send_signal(int signal_number) {
  if (ended_ || (signal_number != SIGINT && signal_number != SIGTERM)) return;
  // Both signals become Ctrl-Break. The process ID serves as the group ID because the child was
  // started as the head of a new group.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
}

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ';');) {
    const std::filesystem::path base = std::filesystem::path(folder.empty() ? "." : folder) / program;
    // The name is tried as given, then with ".exe" added, before the next folder; an empty PATH
    // entry means the current folder.
    for (const std::filesystem::path& candidate : {base, std::filesystem::path(base.string() + ".exe")}) {
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
  }
  return {};
}

}  // namespace updater::platform
