#include <gtest/gtest.h>

#include "platform/hidapi/hidapi_backend.h"

namespace updater::platform {
namespace {

// hidapi hands out the USB serial number as wchar_t text; the listing shows
// it as UTF-8.
TEST(Utf8FromWide, EncodesEachCodePointAndReplacesWhatIsNone) {
  const struct {
    const wchar_t* wide;
    const char* utf8;
  } cases[] = {
      {L"A1B2-0042", "A1B2-0042"},
      {L"\u00E9", "\xC3\xA9"},
      {L"\u20AC5", "\xE2\x82\xAC" "5"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_from_wide(c.wide), c.utf8) << c.utf8;
  EXPECT_EQ(utf8_from_wide(nullptr), "");
  const wchar_t not_a_code_point[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
  EXPECT_EQ(utf8_from_wide(not_a_code_point), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace updater::platform
