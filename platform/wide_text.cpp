/*
 * Converts between UTF-8 and the system's wide strings. The width of wchar_t is tested at compile
 * time: with 16 bits the wide functions go through the UTF-16 ones, otherwise each element is one
 * code point. Single characters are left to append_utf8 and take_utf8; surrogate pairs are joined
 * and split here.
 */
#include "platform/wide_text.h"

#include <cstdint>

#include "platform/code_page.h"

namespace updater::platform {

namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else {
      // A lone surrogate is no character: append_utf8 writes U+FFFD for it.
      append_utf8(out, unit);
    }
  }
  return out;
}

std::string utf8_from_wide(const wchar_t* text) {
  if (!text) return {};
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    std::u16string units;
    for (; *text; ++text) units += static_cast<char16_t>(*text);
    return utf8_from_utf16(units);
  } else {
    std::string out;
    for (; *text; ++text) append_utf8(out, static_cast<char32_t>(static_cast<uint32_t>(*text)));
    return out;
  }
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // take_utf8 shortens the view by what it decoded, which is what ends the loop.
    const char32_t c = take_utf8(text);
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper bits give D83D, the lower ten DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
    const std::u16string units = utf16_from_utf8(text);
    return std::wstring(units.begin(), units.end());
  } else {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) out += static_cast<wchar_t>(take_utf8(text));
    return out;
  }
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  for (int i = 0; i < argc; ++i) args_.push_back(utf8_from_wide(argv[i]));
  // Taken only when args_ is complete: a growing vector moves its strings, and short ones keep
  // their characters inside the object.
  for (std::string& arg : args_) pointers_.push_back(arg.data());
  // main() expects argv[argc] to be null; argc() does not count this entry.
  pointers_.push_back(nullptr);
}

}  // namespace updater::platform
