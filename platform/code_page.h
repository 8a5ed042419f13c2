#pragma once
// The log's texts are single-byte text in the system code page, taken to be
// Windows-1252, as the engine's texts and a chip serial read from the flash
// are; file paths and what the faces show are UTF-8. These convert between
// the two.
//
// Five bytes have no character in Windows-1252 (0x81, 0x8D, 0x8F, 0x90,
// 0x9D); they read as U+FFFD, the replacement character, so that a byte that
// cannot be shown is seen as one rather than vanishing as a control code.

#include <string>
#include <string_view>

namespace updater::platform {

// The character of one Windows-1252 byte.
char32_t windows1252_code_point(unsigned char byte);
// Windows-1252 text as UTF-8.
std::string utf8_from_windows1252(std::string_view text);
// UTF-8 text (a path, say) for the log: each character Windows-1252 has
// becomes its byte, every other one, and each byte that is no part of a
// UTF-8 character, a '?'.
std::string windows1252_from_utf8(std::string_view text);
// Appends one character as UTF-8; a value that is no Unicode code point
// becomes U+FFFD.
void append_utf8(std::string& out, char32_t code_point);
// Reads one UTF-8 character from the front of `text`, which is not empty,
// and drops it; a byte that starts no well-formed character is dropped
// alone and reads as U+FFFD.
char32_t take_utf8(std::string_view& text);

}  // namespace updater::platform
