/*
 * Converts text between UTF-8, Windows-1252 and UTF-16, with Windows-1252 passing through UTF-8 on
 * the way.
 */
#include "app/win32/win32_text.h"

#include "platform/code_page.h"
#include "platform/wide_text.h"

namespace updater::win32 {

std::wstring wide(std::string_view utf8) { return platform::wide_from_utf8(utf8); }

std::string utf8(std::wstring_view text) {
  return platform::utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring wide_from_windows1252(std::string_view text) { return wide(platform::utf8_from_windows1252(text)); }

std::wstring without_accelerator(std::string_view caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] != '&') {
      // A doubled mark gives one '&' and skips its partner; a lone one, even at the end, is
      // dropped: "A&&B&" becomes "A&B".
      out += caption[i];
    } else if (i + 1 < caption.size() && caption[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  return wide(out);
}

}  // namespace updater::win32
