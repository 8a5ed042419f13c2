#pragma once
// What a remote_bitbang client sends, for the tests that play the client.

#include <cstdint>
#include <string>

namespace updater::testing {

// Reads the IDCODE after a reset, as OpenOCD clocks a scan: TCK low, read
// TDO, TCK high for each bit, TMS high on the last one; ends in
// Run-Test/Idle. Its 32 answers are the IDCODE, least significant bit first.
inline std::string idcode_scan() {
  std::string s;
  for (int i = 0; i < 5; ++i) s += "26";  // Test-Logic-Reset
  s += "04" "26" "04" "04";              // Run-Test/Idle, Select-DR-Scan, Capture-DR, Shift-DR
  for (int i = 0; i < 32; ++i) s += i == 31 ? "2R6" : "0R4";
  s += "26" "04";  // Update-DR, Run-Test/Idle
  return s;
}

// The value of answers '0' and '1', the first one the least significant bit.
inline uint32_t answers_value(const std::string& answers) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < answers.size() && i < 32; ++i)
    if (answers[i] == '1') value |= uint32_t{1} << i;
  return value;
}

}  // namespace updater::testing
