#pragma once
// Appending whole lines to a file that several programs append to at once,
// such as the records of a line of stations on one machine.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace updater::platform {

// Appends `line` and a line end to the file at `path`, made when it is
// missing and never truncated, under the system's exclusive advisory lock on
// the file, so that two programs appending at once never mix their lines.
// A last line left without its line end (a power cut in the middle of a
// write) stays as it is, and `line` goes on a new line after it. The bytes
// are on the disk when it returns. Fails with the reason (a full disk: part
// of the line may be there, without its line end).
Status append_line_locked(const std::string& path, std::string_view line);

// With the file at `path` locked as append_line_locked locks it, hands its
// lines (a damaged last one too) to `take`, and empties the file when
// `take` succeeds: a queue of lines that several programs add to and send
// on. Succeeds when there was nothing to take or `take` succeeded; fails
// with `take`'s failure (the file stays as it was), or with the reason when
// the file could not be read or emptied. A missing file holds nothing.
Status take_lines_locked(const std::string& path, const std::function<Status(const std::vector<std::string>&)>& take);

// The lines of `text`, without their line ends; empty lines left out, a
// last line without its end included.
std::vector<std::string> lines_of(const std::string& text);

// Succeeds when the file at `path` can be appended to, making it when
// missing; fails with the reason.
Status can_append(const std::string& path);

}  // namespace updater::platform
