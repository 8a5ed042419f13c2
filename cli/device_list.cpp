/*
 * Turns connections and attached devices into text for a user or a script. The functions that
 * build rows collect cells and hand them to aligned_lines, while the JSON form writes its texts
 * through json_string. mode_of, vid_pid and version_of feed both the table and the JSON of
 * connected programmers, so a change in one of them shows in both.
 */
#include "cli/device_list.h"

#include <algorithm>
#include <cstdio>

namespace updater::cli {

namespace {

// The mode as the connection label names it, without "Connected: ".
std::string mode_of(const Connection& c) {
  const std::string label = connection_label(c.mode);
  const std::string prefix = "Connected: ";
  // rfind with position 0 can match at the start only, so a label without the prefix comes back
  // whole.
  return label.rfind(prefix, 0) == 0 ? label.substr(prefix.size()) : label;
}

std::string vid_pid(const Connection& c) {
  // Short IDs are padded with zeros: vendor 0x12A and product 0x7 give "012A:0007", nine
  // characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(c.info.vendor_id),
                static_cast<unsigned>(c.info.product_id));
  return text;
}

std::string version_of(const Connection& c) { return version_label(c.mode, c.version); }

// The rows as lines, each column as wide as its widest cell and two spaces
// from the next.
std::vector<std::string> aligned_lines(const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> width;
  for (const auto& row : rows) {
    // Rows may differ in length: a longer one adds columns, which start at width 0.
    width.resize(std::max(width.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) width[i] = std::max(width[i], row[i].size());
  }
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // A cell of 3 characters in a column 8 wide gets 8 - 3 + 2 = 7 spaces; the last cell of a
      // row is not padded.
      if (i + 1 < row.size()) line.append(width[i] - row[i].size() + 2, ' ');
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::vector<std::string> device_list_lines(const std::vector<Connection>& connections) {
  std::vector<std::vector<std::string>> rows;
  for (const Connection& c : connections)
    rows.push_back({c.info.path, mode_of(c), vid_pid(c), c.info.serial_number.empty() ? "none" : c.info.serial_number,
                    version_of(c)});
  return aligned_lines(rows);
}

std::vector<std::string> attached_programmer_lines(const std::vector<platform::HidDeviceInfo>& devices) {
  std::vector<std::vector<std::string>> rows;
  for (const platform::HidDeviceInfo& info : devices) {
    // A product ID other than the bootloader's counts as the JTAG programmer, so the list passed
    // in should hold programmers alone, as programmers_of returns it.
    const DevMode mode =
        info.product_id == platform::kProductIdBootloader ? DevMode::FirmwareUpdate : DevMode::JtagProgrammer;
    const Connection seen{info, mode};
    rows.push_back({info.path, mode_of(seen),
                    info.serial_number.empty() ? "no USB serial number" : "USB serial " + info.serial_number});
  }
  return aligned_lines(rows);
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // escaped as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string device_list_json(const std::vector<Connection>& connections) {
  std::string out = "[";
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const Connection& c = connections[i];
    out += i == 0 ? "\n" : ",\n";
    const platform::HidDeviceInfo& info = c.info;
    out += "  {\"path\": " + json_string(info.path) + ", \"mode\": " + json_string(mode_of(c)) +
           ", \"vid_pid\": " + json_string(vid_pid(c)) + ", \"vendor_id\": " + std::to_string(info.vendor_id) +
           ", \"product_id\": " + std::to_string(info.product_id) +
           ", \"serial_number\": " + (info.serial_number.empty() ? "null" : json_string(info.serial_number)) +
           ", \"version\": " + json_string(version_of(c)) + "}";
  }
  // No connections give "[]"; otherwise the closing bracket stands on its own line.
  return out + (connections.empty() ? "]" : "\n]");
}

}  // namespace updater::cli
