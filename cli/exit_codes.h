#pragma once
// The command line's exit statuses, which scripts rely on.

namespace updater::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the operation failed or could not run
inline constexpr int kExitUsage = 2;   // bad command line, bad --sim options, trace file, several programmers
inline constexpr int kExitStopped = 130;  // stopped on request (SIGINT, SIGTERM), as a shell reports Ctrl-C

}  // namespace updater::cli
