// The one reading of a typed number, shared by the CLI, the simulated board
// options and the tools.

#include "platform/number.h"

#include <gtest/gtest.h>

#include <string>

namespace updater::platform {
namespace {

struct NumberCase {
  const char* name;
  const char* text;
  uint64_t max;
  std::optional<uint64_t> value;  // nothing: refused
};

void PrintTo(const NumberCase& row, std::ostream* os) { *os << row.name; }

class ParseNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParseNumber, ReadsDecimalOrHexAndNothingElse) {
  const NumberCase& c = GetParam();
  EXPECT_EQ(parse_number(c.text, c.max), c.value) << "'" << c.text << "'";
}

constexpr uint64_t kAny = UINT64_MAX;

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseNumber,
    ::testing::Values(
        NumberCase{"zero", "0", kAny, 0}, NumberCase{"decimal", "1835008", kAny, 1835008},
        NumberCase{"leading_zeros_stay_decimal", "010", kAny, 10},
        NumberCase{"hex_lower", "0x1c0000", kAny, 0x1C0000}, NumberCase{"hex_upper_prefix", "0X1C0000", kAny, 0x1C0000},
        NumberCase{"largest", "18446744073709551615", kAny, UINT64_MAX},
        NumberCase{"largest_hex", "0xFFFFFFFFFFFFFFFF", kAny, UINT64_MAX},
        NumberCase{"at_the_limit", "65535", 65535, 65535},
        // Refused
        NumberCase{"empty", "", kAny, std::nullopt}, NumberCase{"prefix_alone", "0x", kAny, std::nullopt},
        NumberCase{"above_the_limit", "65536", 65535, std::nullopt},
        NumberCase{"hex_above_the_limit", "0x10000", 65535, std::nullopt},
        NumberCase{"overflow", "18446744073709551616", kAny, std::nullopt},
        NumberCase{"hex_overflow", "0x10000000000000000", kAny, std::nullopt},
        NumberCase{"minus", "-1", kAny, std::nullopt}, NumberCase{"plus", "+1", kAny, std::nullopt},
        NumberCase{"minus_after_prefix", "0x-1", kAny, std::nullopt},
        NumberCase{"leading_space", " 1", kAny, std::nullopt}, NumberCase{"trailing_space", "1 ", kAny, std::nullopt},
        NumberCase{"suffix", "12k", kAny, std::nullopt}, NumberCase{"hex_digits_without_prefix", "1F", kAny, std::nullopt},
        NumberCase{"second_prefix", "0x0x10", kAny, std::nullopt},
        NumberCase{"not_hex_after_prefix", "0xG", kAny, std::nullopt}),
    [](const ::testing::TestParamInfo<NumberCase>& param) { return std::string(param.param.name); });

// A number inside a longer text is read only as far as the view reaches.
TEST(ParseNumberView, ReadsOnlyTheViewItIsGiven) {
  const std::string_view text = "port=3335,next";
  EXPECT_EQ(parse_number(text.substr(5, 4)), 3335u);
  EXPECT_EQ(parse_number(text.substr(5)), std::nullopt);
}

// Too large is still the form of a number, so a caller can say "too large".
TEST(IsNumberText, TellsATooLargeNumberFromNoNumber) {
  for (const char* text : {"99999999999999999999", "0x1FFFFFFFFFFFFFFFFF", "0", "0xab"})
    EXPECT_TRUE(is_number_text(text)) << text;
  for (const char* text : {"", "0x", "12k", "1F", "-1", " 1", "0x0x1"}) EXPECT_FALSE(is_number_text(text)) << text;
}

}  // namespace
}  // namespace updater::platform
