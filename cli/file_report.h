#pragma once
// `usb-updater inspect FILE...`: what DAT, UPD and SPI files hold and
// whether they are sound, told from the files alone, with no programmer.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace updater::cli {

// What one file holds, in the two forms the command prints.
struct FileReport {
  std::string path;
  std::string kind;     // "DAT file", "UPD file", "SPI image"; empty when it could not be read
  uint64_t size = 0;
  std::string unreadable;  // why it could not be read, in the system's words
  std::string problem;     // why it would not do its job; empty for a sound file
  bool damaged = false;    // the problem is damage to the file, not a part or size it does not fit
  // "CRC", "1A2B, as stored": the lines of the text form, label and text.
  std::vector<std::pair<std::string, std::string>> lines;
  // "crc", "{...}": the members of the JSON object, key and JSON value.
  std::vector<std::pair<std::string, std::string>> members;

  bool sound() const { return unreadable.empty() && problem.empty(); }
};

// Looks at the file at `path`: by its name a DAT, UPD or SPI file; a name
// that says neither is a DAT file when its content is one, else an SPI
// image.
FileReport inspect_file(const std::string& path);

// The report as text lines, the first "PATH: KIND, N bytes: VERDICT".
std::vector<std::string> report_lines(const FileReport& report);
// The report as one JSON object on one line.
std::string report_json(const FileReport& report);

// Runs the command: each file's report on `out` (text, or one JSON object a
// line with `json`), an unreadable file's reason and the outcome line on
// `err`. Returns 0 when every file is sound, 1 when one is not, 2 when one
// cannot be read.
int run_inspect(const std::vector<std::string>& paths, bool json, std::ostream& out, std::ostream& err);

}  // namespace updater::cli
