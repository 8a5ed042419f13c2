#pragma once
// Wide strings that system libraries hand out or take: UTF-32 where
// wchar_t has 32 bits (Linux, hidapi's strings), UTF-16 where it has 16
// (Windows, its HID strings, paths and command lines).

#include <string>
#include <string_view>
#include <vector>

namespace updater::platform {

// UTF-16 text as UTF-8: a surrogate pair is one character; a surrogate
// without its partner becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// A system's wide string as UTF-8, read as UTF-16 or UTF-32 by the width of
// wchar_t; empty for null. Values that are no Unicode code point become U+FFFD.
std::string utf8_from_wide(const wchar_t* text);

// UTF-8 as UTF-16, with surrogate pairs beyond U+FFFF (USB string
// descriptors, Windows' wide strings); each byte that is no part of a
// UTF-8 character becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

// UTF-8 as this system's wide string (UTF-16 with surrogate pairs where
// wchar_t has 16 bits); each byte that is no part of a UTF-8 character
// becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);

// A program's arguments in UTF-8, as main() takes them, made from the wide
// ones a Windows program gets in wmain(): the narrow ones the C runtime
// would make go through the system's code page.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, wchar_t** argv);
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};

}  // namespace updater::platform
