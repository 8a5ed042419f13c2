#pragma once
// The command-line face over the window model.

namespace updater::cli {

// Runs one CLI invocation; returns the process exit status.
int run(int argc, char** argv);

}  // namespace updater::cli
