#pragma once
// Appending whole lines to a file that several programs append to at once,
// such as the records of a line of stations on one machine.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::platform {

// Appends `line` and a line end to the file at `path`, made when it is
// missing and never truncated, under the system's exclusive advisory lock on
// the file, so that two programs appending at once never mix their lines.
// A last line left without its line end (a power cut in the middle of a
// write) stays as it is, and `line` goes on a new line after it. The bytes
// are on the disk when it returns. False with the reason in `error` (a full
// disk: part of the line may be there, without its line end).
bool append_line_locked(const std::string& path, std::string_view line, std::string& error);

// With the file at `path` locked as append_line_locked locks it, hands its
// lines (a damaged last one too) to `take`, and empties the file when
// `take` returns true: a queue of lines that several programs add to and
// send on. True when there was nothing to take or `take` returned true;
// false when it returned false (the file stays as it was), or with the
// reason in `error` when the file could not be read or emptied. A missing
// file holds nothing.
bool take_lines_locked(const std::string& path, const std::function<bool(const std::vector<std::string>&)>& take,
                       std::string& error);

// The lines of `text`, without their line ends; empty lines left out, a
// last line without its end included.
std::vector<std::string> lines_of(const std::string& text);

// True when the file at `path` can be appended to, making it when missing;
// false with the reason in `error`.
bool can_append(const std::string& path, std::string& error);

}  // namespace updater::platform
