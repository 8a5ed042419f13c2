#pragma once
// Regular-expression matchers on std::regex (ECMAScript syntax), alike on
// every system: GoogleTest's own ContainsRegex and MatchesRegex understand
// only a simple regex on Windows, without groups, alternatives or counts.

#include <gmock/gmock.h>

#include <ostream>
#include <regex>
#include <string>

namespace updater::testing {

class RegexMatcher {
 public:
  using is_gtest_matcher = void;

  RegexMatcher(std::string pattern, bool whole) : pattern_(std::move(pattern)), regex_(pattern_), whole_(whole) {}

  bool MatchAndExplain(const std::string& text, std::ostream*) const {
    return whole_ ? std::regex_match(text, regex_) : std::regex_search(text, regex_);
  }
  void DescribeTo(std::ostream* os) const {
    *os << (whole_ ? "matches" : "contains") << " regular expression \"" << pattern_ << "\"";
  }
  void DescribeNegationTo(std::ostream* os) const {
    *os << (whole_ ? "does not match" : "does not contain") << " regular expression \"" << pattern_ << "\"";
  }

 private:
  std::string pattern_;
  std::regex regex_;
  bool whole_;
};

// The whole text matches `pattern`.
inline RegexMatcher MatchesRegex(std::string pattern) { return RegexMatcher(std::move(pattern), true); }
// Some part of the text matches `pattern`.
inline RegexMatcher ContainsRegex(std::string pattern) { return RegexMatcher(std::move(pattern), false); }

// `text` as a pattern that matches it alone: for a path inside a pattern,
// whose backslashes (Windows) and dots would mean something else.
inline std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

}  // namespace updater::testing
