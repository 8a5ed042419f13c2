#pragma once
// A firmware update wired straight to a simulated board in firmware update
// mode, with one event list that records, in order, every HID transfer, every
// pause and every log operation, so tests can check what happened when.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fwupdate/firmware_update.h"
#include "link/programmer_link.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "support/files.h"
#include "support/recording_reporter.h"

namespace updater::testing {

class RecordingClock final : public platform::Clock {
 public:
  explicit RecordingClock(Events& events) : events_(events) {}
  uint32_t tick_ms() override { return static_cast<uint32_t>(slept_ms_); }
  void sleep_ms(uint32_t ms) override;
  void spin(uint64_t, std::chrono::nanoseconds) override {}
  uint64_t slept_ms() const { return slept_ms_; }

 private:
  Events& events_;
  uint64_t slept_ms_ = 0;
};

// A code image of `size` bytes with no two neighbouring bytes alike and no
// byte 0xFF, so erased or misplaced bytes show.
std::vector<uint8_t> code_image(std::size_t size);

struct BootloaderBench {
  // `options` are added to "mode=bootloader".
  explicit BootloaderBench(const std::string& options = "");

  std::unique_ptr<sim::Board> board;
  // Trace lines ("> 01 22 ..." / "< 02 ..."), "sleep N" and what the
  // reporter records ("add: text", "replace: text", ...), in order.
  Events events;
  ProgrammerLink link;
  RecordingReporter log{events};
  RecordingClock clock{events};
  FirmwareUpdate update{link, log, clock};

  sim::Bootloader& bootloader() { return board->bootloader(); }
  // The request trace lines, sent or failed, whose command code (payload[0])
  // is `command`.
  std::vector<std::string> requests(uint8_t command) const;
  // Index in `events` of the first event equal to `text`; -1 if none.
  int find(std::string_view text) const;
};

// A trace line for a request: report ID 1, `payload`, zeros up to 64 bytes.
std::string request_line(const std::vector<uint8_t>& payload);

}  // namespace updater::testing
