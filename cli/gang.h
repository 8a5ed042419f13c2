#pragma once
// Several programmers at once: `--all`, or `--device` given more than once.
//
// Each chosen programmer gets a session of its own (window model, link,
// engine) that sees only its own device, on a thread of its own. The HID
// library is started, and devices are listed and opened, on the calling
// thread; a worker thread transfers only on its own device. The workers
// share nothing that changes: each hands its output lines to one writer on
// the calling thread, which prefixes them with the programmer's short name,
// keeps one progress line per programmer on a terminal, and ends with a
// summary. A programmer that fails or is unplugged fails alone.

#include <iosfwd>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/record_target.h"
#include "cli/steps.h"
#include "cli/terminal.h"

namespace updater::cli {

// Runs the steps on every chosen programmer at once; the exit status is 0
// only when every one succeeded.
// With `records`, each programmer's run leaves its record there.
int run_on_several(const Invocation& invocation, const std::vector<StepCommand>& steps, std::ostream& out,
                   std::ostream& err, Terminal terminal, RecordTarget* records = nullptr);

}  // namespace updater::cli
