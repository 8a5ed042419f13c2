#include <gtest/gtest.h>

#include "platform/wide_text.h"

namespace updater::platform {
namespace {

// The USB serial number comes as wide text from the system's HID library:
// UTF-32 from hidapi on Linux, UTF-16 from Windows. The listing shows it as
// UTF-8.
TEST(Utf8FromWide, EncodesEachCharacterAndReplacesWhatIsNone) {
  const struct {
    const wchar_t* wide;
    const char* utf8;
  } cases[] = {
      {L"A1B2-0042", "A1B2-0042"},
      {L"\u00E9", "\xC3\xA9"},
      {L"\u20AC5", "\xE2\x82\xAC" "5"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},  // a surrogate pair where wchar_t has 16 bits
      {L"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_wide(c.wide), c.utf8) << c.utf8;
  EXPECT_EQ(utf8_from_wide(nullptr), "");
  const wchar_t lone_surrogate[] = {static_cast<wchar_t>(0xD800), L'x', 0};
  EXPECT_EQ(utf8_from_wide(lone_surrogate), "\xEF\xBF\xBDx");
  if constexpr (sizeof(wchar_t) == 4) {
    const wchar_t past_unicode[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(utf8_from_wide(past_unicode), "\xEF\xBF\xBD");
  }
}

TEST(Utf8FromUtf16, JoinsSurrogatePairsAndReplacesLoneHalves) {
  const struct {
    std::u16string utf16;
    const char* utf8;
  } cases[] = {
      {u"SN-42", "SN-42"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},                       // U+1F600
      {{u'A', 0xDBFF, 0xDFFF, u'B'}, "A\xF4\x8F\xBF\xBF" "B"},      // U+10FFFF, the last one
      {{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},                       // U+10000, the first one
      {{0xD83D}, "\xEF\xBF\xBD"},                                   // a high half at the end
      {{0xD83D, u'x'}, "\xEF\xBF\xBDx"},                            // a high half before no low one
      {{0xDE00, 0xD83D}, "\xEF\xBF\xBD\xEF\xBF\xBD"},               // the halves the wrong way round
      {{0xD83D, 0xD83D, 0xDE00}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},   // a lone half, then a pair
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.utf8;
}

TEST(WideFromUtf8, GivesBackWhatUtf8FromWideReads) {
  for (const char* text : {"plain.dat", "caf\xC3\xA9 \xE2\x82\xAC.spi", "\xF0\x9F\x98\x80.bin", ""})
    EXPECT_EQ(utf8_from_wide(wide_from_utf8(text).c_str()), text) << text;
  EXPECT_EQ(utf8_from_wide(wide_from_utf8("a\xFF" "b").c_str()), "a\xEF\xBF\xBD" "b");
  if constexpr (sizeof(wchar_t) == 2) {
    EXPECT_EQ(wide_from_utf8("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
  }
}

}  // namespace
}  // namespace updater::platform
