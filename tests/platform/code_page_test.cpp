// The log's Windows-1252 text and the UTF-8 the faces show and paths come in.

#include "platform/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace updater::platform {
namespace {

TEST(Utf8FromWindows1252, DecodesEachByteOfTheCodePage) {
  const struct {
    const char* windows1252;
    const char* utf8;
  } cases[] = {
      {"Caf\xE9", "Caf\xC3\xA9"},       // é
      {"\x80", "\xE2\x82\xAC"},         // €, where ISO 8859-1 has a control code
      {"\x9F", "\xC5\xB8"},             // Ÿ
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"}, // no-break space, ÿ
      {"\x81\x8D\x8F\x90\x9D", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // none: U+FFFD
      {"SN-000001", "SN-000001"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_windows1252(c.windows1252), c.utf8) << c.utf8;
}

TEST(Windows1252FromUtf8, TakesWhatTheCodePageHoldsAndMarksTheRest) {
  const struct {
    const char* utf8;
    const char* windows1252;
  } cases[] = {
      {"/home/j\xC3\xB6rg/top.dat", "/home/j\xF6rg/top.dat"},
      {"\xE2\x82\xAC" "5", "\x80" "5"},
      {"\xE6\x97\xA5.dat", "?.dat"},       // a character the code page lacks
      {"\xF0\x9F\x98\x80", "?"},           // one outside the basic plane
      {"a\xE9z", "a?z"},                   // a byte of another code page
      {"\xC0\xAF", "?"},                   // an overlong form
      {"\xE2\x82", "??"},                  // a character cut short
      {"\xEF\xBF\xBD", "?"},               // the replacement character itself
  };
  for (const auto& c : cases) EXPECT_EQ(windows1252_from_utf8(c.utf8), c.windows1252) << c.utf8;
}

TEST(Windows1252FromUtf8, GivesBackEveryByteThatHasACharacter) {
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (windows1252_code_point(static_cast<unsigned char>(b)) == 0xFFFD) continue;
    EXPECT_EQ(windows1252_from_utf8(utf8_from_windows1252(byte)), byte) << b;
  }
}

}  // namespace
}  // namespace updater::platform
