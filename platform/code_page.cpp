/*
 * Converts between UTF-8 and Windows-1252 by going through single code points. Towards UTF-8, each
 * byte is looked up and the resulting character appended in encoded form; towards Windows-1252,
 * characters are taken off the front of the view until it is empty, and each is turned into one
 * byte. Neither direction can fail: what has no counterpart becomes U+FFFD or '?'. The calls share
 * nothing but a constant table, so they may come in any order.
 */
#include "platform/code_page.h"

#include <array>
#include <cstdint>

namespace updater::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 from 0x80 to 0x9F; everything else is ISO 8859-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, kReplacement, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,       0x0160, 0x2039, 0x0152, kReplacement, 0x017D, kReplacement,
    kReplacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,       0x0161, 0x203A, 0x0153, kReplacement, 0x017E, 0x0178,
};

// The Windows-1252 byte of `c`, or '?' when it has none.
char windows1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // The index is the distance from 0x80: U+20AC stands at 0 and gives byte 0x80. U+FFFD is kept
  // from matching, since it fills the gaps and would otherwise come out as 0x81, the first of
  // them.
  for (std::size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == c && c != kReplacement) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

char32_t take_utf8(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  int length = 1;
  char32_t c = kReplacement;
  // The smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t least = 0;
  if (lead < 0x80) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  }
  // A length of 1 means ASCII or a byte that cannot lead, such as a stray 0x80. A sequence cut off
  // by the end of the text loses only its lead byte here.
  if (length == 1 || text.size() < static_cast<std::size_t>(length)) {
    text.remove_prefix(1);
    return lead < 0x80 ? c : kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    c = (c << 6) | (next & 0x3F);
  }
  text.remove_prefix(static_cast<std::size_t>(length));
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

char32_t windows1252_code_point(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

std::string utf8_from_windows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char byte : text) append_utf8(out, windows1252_code_point(static_cast<unsigned char>(byte)));
  return out;
}

std::string windows1252_from_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) out += windows1252_byte(take_utf8(text));
  return out;
}

void append_utf8(std::string& out, char32_t code_point) {
  uint32_t c = code_point;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace updater::platform
