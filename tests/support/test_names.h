#pragma once
// Readable names for the cases of a parameterised test suite, so CTest names
// say which case ran and stay the same from build to build. GoogleTest takes
// letters, digits and underscores only.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace updater::testing {

// `text` with letters and digits kept and each run of anything else made one
// underscore ("code_end=0x1FFF" gives "code_end_0x1FFF", "first code byte"
// gives "first_code_byte"); "default" for an empty text, as an empty option
// text leaves everything at its default.
inline std::string test_name(std::string_view text) {
  std::string name;
  bool gap = false;
  for (const char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name.empty() ? "default" : name;
}

// "PREFIX_VALUE", the value in decimal, or in upper-case hex with at least
// `hex_digits` digits when that is above zero ("idcode_023261CF").
inline std::string test_name(std::string_view prefix, uint64_t value, int hex_digits = 0) {
  char digits[24];
  if (hex_digits > 0)
    std::snprintf(digits, sizeof digits, "%0*llX", hex_digits, static_cast<unsigned long long>(value));
  else
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  return std::string(prefix) + "_" + digits;
}

}  // namespace updater::testing
