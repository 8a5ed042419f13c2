/*
 * Reads unsigned numbers and checks their form, with the same prefix test in both functions so
 * that they agree on what is hexadecimal. The form check never computes a value, so digits too
 * many for 64 bits still pass it.
 */
#include "platform/number.h"

#include <charconv>
#include <system_error>

namespace updater::platform {

std::optional<uint64_t> parse_number(std::string_view text, uint64_t max) {
  // A bare "0x" is not taken as a prefix; it is read as decimal and fails at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars reads no sign, space or prefix into an unsigned number.
  const auto [stop, error] = std::from_chars(text.data(), end, value, hex ? 16 : 10);
  // Overflow sets `error`, while trailing text as in "12a" leaves `stop` short of the end.
  if (error != std::errc() || stop != end || value > max) return std::nullopt;
  return value;
}

bool is_number_text(std::string_view text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex_digit = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit && !(hex && hex_digit)) return false;
  }
  return true;
}

}  // namespace updater::platform
