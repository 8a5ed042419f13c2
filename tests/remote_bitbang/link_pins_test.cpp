// The remote_bitbang protocol over the programmer link and a simulated
// board, in both link modes: a client's IDCODE scan reads the simulated
// FPGA's IDCODE with the transfers each mode should need, and pin changes
// (the LED too) reach the board when the client's input runs dry.

#include <gtest/gtest.h>

#include <string>

#include "bitbang/link_pins.h"
#include "bitbang/remote_bitbang.h"
#include "client_streams.h"
#include "support/sim_fixture.h"

namespace updater {
namespace {

constexpr uint32_t kIdcode = 0x1357'9BDF;

struct ModeCase {
  const char* name;
  bool fast;
  uint64_t scan_requests;  // for the IDCODE scan below
  uint64_t scan_replies;
};

void PrintTo(const ModeCase& row, std::ostream* os) { *os << row.name; }

class LinkPinsMode : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    rig.form().set_fast_link(GetParam().fast);
    ASSERT_EQ(rig.form().session().link().fast(), GetParam().fast) << "the simulated programmer passes the fast link check";
  }
  void send(const std::string& bytes) {
    protocol.feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  const sim::PinState& board_pins() const { return rig.board->pins(); }

  testing::SimRig rig{"idcode=0x13579BDF"};
  LinkPins pins{rig.form().session().cable()};
  RemoteBitbang protocol{pins, rig.form().session().cable().pins()};
};

TEST_P(LinkPinsMode, AnIdcodeScanReadsTheSimulatedFpgaWithTheTransfersTheModeNeeds) {
  const LinkCounters before = rig.form().session().link().counters();
  send(testing::idcode_scan());
  const std::string answers = protocol.input_drained();
  const LinkCounters& after = rig.form().session().link().counters();

  ASSERT_EQ(answers.size(), 32u);
  EXPECT_EQ(testing::answers_value(answers), kIdcode) << answers;
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::RunTestIdle);
  EXPECT_FALSE(rig.form().session().link().failed());
  // Standard mode: every read is an exchange of its own, after the pin
  // bytes batched before it. Fast mode: 86 pin bytes with 32 sample points
  // fill two requests, each with its reply.
  EXPECT_EQ(after.requests - before.requests, GetParam().scan_requests);
  EXPECT_EQ(after.replies - before.replies, GetParam().scan_replies);
}

TEST_P(LinkPinsMode, PinChangesReachTheBoardWhenTheInputRunsDry) {
  ASSERT_TRUE(board_pins().tck && board_pins().tms && board_pins().tdi && board_pins().led_off);
  send("B1");
  EXPECT_TRUE(board_pins().led_off) << "held back until the client has sent all it has";
  EXPECT_TRUE(board_pins().tck);
  EXPECT_EQ(protocol.input_drained(), "");
  EXPECT_FALSE(board_pins().led_off);
  EXPECT_FALSE(board_pins().tck);
  EXPECT_FALSE(board_pins().tms);
  EXPECT_TRUE(board_pins().tdi);
  EXPECT_EQ(rig.form().session().cable().pins(), 0x74) << "the host's copy of the pin byte follows the client";

  send("b6");
  protocol.input_drained();
  EXPECT_TRUE(board_pins().led_off);
  EXPECT_TRUE(board_pins().tck);
  EXPECT_TRUE(board_pins().tms);
  EXPECT_FALSE(board_pins().tdi);
}

INSTANTIATE_TEST_SUITE_P(Modes, LinkPinsMode,
                         ::testing::Values(ModeCase{"standard", false, 65, 32}, ModeCase{"fast", true, 2, 2}),
                         [](const ::testing::TestParamInfo<ModeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater
