// The result type every operation that can fail returns: success, or a
// cause the caller can pass on.

#include <gtest/gtest.h>

#include <string>

#include "platform/result.h"

namespace updater {
namespace {

Status refuse_empty(const std::string& text) {
  if (text.empty()) return Status::failure("the text is empty");
  return {};
}

Result<int> length_of(const std::string& text) {
  if (Status checked = refuse_empty(text); !checked) return checked;
  return static_cast<int>(text.size());
}

TEST(Result, ASuccessHasNoCauseAndAFailureKeepsItsOwn) {
  const Status ok = refuse_empty("x");
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(ok.cause(), "");

  const Status failed = refuse_empty("");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.cause(), "the text is empty");
}

TEST(Result, AValueOrTheCauseOfTheStepThatFailed) {
  const Result<int> three = length_of("abc");
  ASSERT_TRUE(three);
  EXPECT_EQ(three.value(), 3);
  EXPECT_EQ(*three, 3);
  EXPECT_TRUE(three.status().ok());

  const Result<int> none = length_of("");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.cause(), "the text is empty");
  // Passed on as a Status, the cause stays the same.
  const Status passed = none.status();
  EXPECT_FALSE(passed.ok());
  EXPECT_EQ(passed.cause(), "the text is empty");
}

}  // namespace
}  // namespace updater
