/*
 * Fits HID reports to a device's stated lengths: output is padded with zeros or refused, never
 * cut, and input is copied back up to the shorter length.
 */
#include "platform/windows_hid_reports.h"

#include <algorithm>

namespace updater::platform {

std::vector<uint8_t> output_report_buffer(std::span<const uint8_t> report, std::size_t stated_length) {
  if (stated_length == 0 || report.size() > stated_length) return {};
  std::vector<uint8_t> buffer(stated_length, 0);
  std::copy(report.begin(), report.end(), buffer.begin());
  return buffer;
}

std::vector<uint8_t> input_report_buffer(uint8_t report_id, std::size_t stated_length) {
  std::vector<uint8_t> buffer(stated_length, 0);
  // The call that reads the report looks for the wanted ID in this byte; a stated length of 0
  // leaves none to set.
  if (!buffer.empty()) buffer[0] = report_id;
  return buffer;
}

void copy_input_report(std::span<const uint8_t> report, std::span<uint8_t> buffer) {
  const std::size_t n = std::min(report.size(), buffer.size());
  std::copy_n(report.begin(), n, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), uint8_t{0});
}

}  // namespace updater::platform
