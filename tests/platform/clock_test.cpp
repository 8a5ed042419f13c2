// Which spins of the real clock a sleep stands in for.

#include "platform/clock.h"

#include <gtest/gtest.h>

#include <optional>

namespace updater::platform {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

TEST(SpinRate, KnowsNoSpeedUntilASpinLongEnoughToTime) {
  SpinRate rate;
  EXPECT_FALSE(rate.sleep_for(1'000'000'000));
  rate.learn(10'000'000, 20ms);  // too short to time well
  EXPECT_FALSE(rate.known());
  EXPECT_FALSE(rate.sleep_for(1'000'000'000));
  rate.learn(300'000'000, 600ms);
  EXPECT_TRUE(rate.known());
}

TEST(SpinRate, StandsASleepInForASpinOfAMillisecondOrMore) {
  SpinRate rate;
  rate.learn(300'000'000, 600ms);  // 2 ns a loop
  const struct {
    uint64_t loops;
    std::optional<nanoseconds> sleep;
  } cases[] = {
      {0, std::nullopt},
      {499'999, std::nullopt},  // just under a millisecond: spun
      {500'000, 1ms},
      {500'000'000, 1s},
  };
  for (const auto& c : cases) EXPECT_EQ(rate.sleep_for(c.loops), c.sleep) << c.loops << " loops";
}

TEST(SpinRate, KeepsTheFirstSpeedItLearnt) {
  SpinRate rate;
  rate.learn(300'000'000, 600ms);
  rate.learn(100'000'000, 1s);
  EXPECT_EQ(rate.sleep_for(500'000), nanoseconds(1ms));
}

}  // namespace
}  // namespace updater::platform
