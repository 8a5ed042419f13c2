#pragma once
// The one reading of a number a user types: in a command-line option, a
// simulated board option or a tool's argument.

#include <cstdint>
#include <optional>
#include <string_view>

namespace updater::platform {

// `text` as a number: decimal, or hexadecimal after "0x" or "0X". Nothing
// else may stand in it: no sign, no space, no second "0x", no suffix.
// Nothing when it is no such number or is above `max`.
std::optional<uint64_t> parse_number(std::string_view text, uint64_t max = UINT64_MAX);

// True when `text` has the form parse_number reads, whatever its size: so a
// caller can tell a number too large from no number at all.
bool is_number_text(std::string_view text);

}  // namespace updater::platform
