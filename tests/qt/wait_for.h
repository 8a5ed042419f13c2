#pragma once
// Waits for a state of the window instead of for time: Qt's events are
// processed until `state()` holds. A resize, a repaint or a status change may
// come in more than one round of events, and on a busy machine the rounds come
// late; the test goes on as soon as the state is there. The deadline is only a
// safety net for a state that never comes.
//
//   ASSERT_TRUE(testing::wait_for([&] { return bar->maximum() > 0; }, "the log outgrows the window"));

#include <gtest/gtest.h>

#include <QTest>
#include <string>

namespace updater::qt::testing {

// Far beyond what any state takes on a loaded machine.
constexpr int kStateDeadlineMs = 60'000;

template <typename State>
::testing::AssertionResult wait_for(State state, const std::string& what) {
  if (QTest::qWaitFor(state, kStateDeadlineMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << kStateDeadlineMs / 1000 << " s in vain for: " << what;
}

}  // namespace updater::qt::testing
