#pragma once
// Appending whole lines to a file that several programs append to at once,
// such as the records of a line of stations on one machine.

#include <string>
#include <string_view>

namespace updater::platform {

// Appends `line` and a line end to the file at `path`, made when it is
// missing and never truncated, under the system's exclusive advisory lock on
// the file, so that two programs appending at once never mix their lines.
// A last line left without its line end (a power cut in the middle of a
// write) stays as it is, and `line` goes on a new line after it. The bytes
// are on the disk when it returns. False with the reason in `error` (a full
// disk: part of the line may be there, without its line end).
bool append_line_locked(const std::string& path, std::string_view line, std::string& error);

// True when the file at `path` can be appended to, making it when missing;
// false with the reason in `error`.
bool can_append(const std::string& path, std::string& error);

}  // namespace updater::platform
