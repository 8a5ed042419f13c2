// The fast link's self-check against the simulated programmer: it passes on
// firmware whose replies carry a sample for every pin byte, refuses one
// whose replies miss the sample of any one slot, and leaves the link as it
// found it.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/jtag_cable.h"
#include "link/programmer_link.h"
#include "sim/board.h"
#include "support/link_probe.h"

namespace updater {
namespace {

// The simulated programmer, with the sample of one reply slot read wrong:
// firmware that fills in a sample for some pin bytes only.
class SpoiledSlot final : public platform::HidDevice {
 public:
  SpoiledSlot(std::shared_ptr<platform::HidDevice> inner, int slot) : inner_(std::move(inner)), slot_(slot) {}
  const platform::HidDeviceInfo& info() const override { return inner_->info(); }
  std::size_t output_report_length() override { return inner_->output_report_length(); }
  bool set_output_report(std::span<const uint8_t> report) override { return inner_->set_output_report(report); }
  bool get_input_report(std::span<uint8_t> buffer) override {
    if (!inner_->get_input_report(buffer)) return false;
    if (slot_ >= 0) buffer[3 + static_cast<std::size_t>(slot_)] ^= 1;  // payload[2 + slot]
    return true;
  }

 private:
  std::shared_ptr<platform::HidDevice> inner_;
  int slot_;
};

struct CheckRig {
  explicit CheckRig(const std::string& options, int spoiled_slot = -1) {
    auto made = sim::Board::create(options);
    EXPECT_TRUE(made) << made.cause();
    board = std::move(*made);
    backend.add(*board);
    const Result<std::shared_ptr<platform::HidDevice>> opened = backend.open(backend.enumerate().at(0));
    EXPECT_TRUE(opened) << opened.cause();
    link.set_device(std::make_shared<SpoiledSlot>(opened ? *opened : nullptr, spoiled_slot));
  }
  // The check's cause; empty when it passed.
  std::string check() {
    ProgrammerLink::Operation op(link);
    return fast_mode_self_check(cable).cause();
  }
  std::unique_ptr<sim::Board> board;
  sim::SimHidBackend backend;
  testing::LinkProbe link;
  JtagCable cable{link};
};

TEST(FastModeSelfCheck, PassesOnAProgrammerWhoseRepliesCarryEverySampleAndLeavesTheLinkAsItWas) {
  CheckRig rig("");
  rig.cable.set_led(0);  // 0x67: TMS high, TDI low, the LED lit, as the user left them
  rig.cable.set_tdi(0);
  ASSERT_EQ(rig.cable.pins(), 0x67);
  EXPECT_EQ(rig.check(), "");
  EXPECT_EQ(rig.link.mode(), LinkMode::Standard);
  EXPECT_EQ(rig.cable.pins(), 0x67);
  EXPECT_EQ(rig.link.batch_count(), 0);
  EXPECT_EQ(rig.board->pins().tms, true);
  EXPECT_EQ(rig.board->pins().tdi, false);
  EXPECT_EQ(rig.board->pins().led_off, false);
  EXPECT_EQ(rig.link.samples_ready(), 0u);
}

TEST(FastModeSelfCheck, RefusesFirmwareThatMissesTheSampleOfAnySlot) {
  for (int slot = 0; slot < 60; ++slot) {
    CheckRig rig("", slot);
    EXPECT_NE(rig.check(), "") << "slot " << slot;
  }
}

TEST(FastModeSelfCheck, SaysWhyItRefuses) {
  const struct {
    const char* board;
    const char* reason;
  } cases[] = {
      {"reply_samples=first", "its replies do not carry a sample for every pin byte"},
      {"idcode=0xFFFFFFFF", "no JTAG device answers with an IDCODE"},
      {"idcode=0x023261CE", "no JTAG device answers with an IDCODE"},
      {"unplug_after=3", "the programmer did not answer"},
  };
  for (const auto& c : cases) {
    CheckRig rig(c.board);
    EXPECT_EQ(rig.check(), c.reason) << c.board;
  }
}

}  // namespace
}  // namespace updater
