// A flash read reports once per chunk, seconds apart on hardware; between
// reports the window must still repaint and see Stop. Host time here is a
// counter that moves a few milliseconds with every transfer, so the test
// sees exactly when the window got its turn.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/mainform.h"
#include "support/files.h"
#include "support/sim_fixture.h"

namespace updater {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::SimRig;
using testing::TempFolder;

constexpr milliseconds kPerTransfer{7};
constexpr uint32_t kReadLength = 0x4000;  // four chunks of the flash read

// Host time that moves kPerTransfer each time the session asks for it
// (after each transfer), and the times at which the window handled its
// pending events.
struct SteppedHost {
  explicit SteppedHost(SimRig& rig) {
    rig.form().session().set_host_time([this] { return now += kPerTransfer; });
    rig.form().face.process_pending = [this, &rig] {
      if (rig.form().session().busy()) handled.push_back(now);
      if (on_events) on_events();
    };
  }
  steady_clock::time_point now{};
  std::vector<steady_clock::time_point> handled;
  std::function<void()> on_events;
};

TEST(Responsive, TheWindowHandlesItsEventsEveryTenthOfASecondDuringAFlashRead) {
  SimRig rig;
  SteppedHost host(rig);
  TempFolder folder;
  const steady_clock::time_point began = host.now;
  const Outcome outcome = rig.form().session().spi_read(folder.file("flash.bin"), 0, kReadLength);
  ASSERT_TRUE(outcome.succeeded()) << outcome.cause;

  // Every stretch of the read without a turn for the window is shorter
  // than a tenth of a second plus the transfer that crossed it (and the
  // step of the session's first reading of the time).
  constexpr auto kLongest = ProgrammerSession::kResponsiveEvery + 2 * kPerTransfer;
  ASSERT_FALSE(host.handled.empty());
  steady_clock::time_point last = began;
  for (const steady_clock::time_point at : host.handled) {
    EXPECT_LE(at - last, kLongest);
    last = at;
  }
  EXPECT_LE(host.now - last, kLongest);
  // And it is not handed a turn at every transfer either.
  const uint64_t transfers = outcome.transfers.requests + outcome.transfers.replies;
  EXPECT_LT(host.handled.size(), transfers / 4);
}

// Stop clicked while the read runs between two progress reports is seen
// at once: the read ends at its next chunk and leaves no file.
TEST(Responsive, StopClickedBetweenTwoReportsEndsTheRead) {
  SimRig rig;
  SteppedHost host(rig);
  TempFolder folder;
  int turns = 0;
  host.on_events = [&] {
    if (rig.form().session().busy() && ++turns == 3) rig.form().request_stop();
  };
  const Outcome outcome = rig.form().session().spi_read(folder.file("flash.bin"), 0, kReadLength);
  EXPECT_TRUE(outcome.stopped()) << outcome.cause;
  EXPECT_FALSE(std::filesystem::exists(folder.file("flash.bin")));
}

}  // namespace
}  // namespace updater
