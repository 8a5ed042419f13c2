#pragma once
// The listing of `list`: one aligned line per programmer, or a JSON array.

#include <string>
#include <vector>

#include "app/mainform.h"

namespace updater::cli {

// "PATH  MODE  VID:PID  SERIAL  VERSION", the columns aligned; a programmer
// that reports no USB serial number shows "none".
std::vector<std::string> device_list_lines(const std::vector<Connection>& connections);

// The same as a JSON array of objects with the keys path, mode, vid_pid,
// vendor_id, product_id, serial_number (null for none) and version.
std::string device_list_json(const std::vector<Connection>& connections);

// The programmers a backend sees, before any is connected: "PATH  MODE
// USB serial SERIAL", the mode told by the product ID.
std::vector<std::string> attached_programmer_lines(const std::vector<platform::HidDeviceInfo>& devices);

// A JSON string literal: quotes, backslashes and control characters
// escaped, other bytes (UTF-8) as they are.
std::string json_string(const std::string& text);

}  // namespace updater::cli
