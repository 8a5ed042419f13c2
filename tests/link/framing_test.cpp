#include <gtest/gtest.h>

#include <functional>

#include "link/jtag_cable.h"
#include "link/programmer_link.h"
#include "support/fake_device.h"
#include "support/link_probe.h"

namespace updater {
namespace {

using testing::FakeDevice;
using Bytes = std::vector<uint8_t>;

class Framing : public ::testing::Test {
 protected:
  void SetUp() override { link.set_device(device); }
  // Whole 64-byte request i: report ID 1, the payload, zeros after it.
  Bytes request(std::initializer_list<uint8_t> payload) const {
    Bytes r(64, 0);
    r[0] = 1;
    std::copy(payload.begin(), payload.end(), r.begin() + 1);
    return r;
  }
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  testing::LinkProbe link;
  JtagCable cable{link};
};

TEST_F(Framing, EachRequestFormIsByteExact) {
  link.rw_byte(0x7F);
  link.shift24(0x012345);
  link.shift_byte(0xA5);
  link.Get_Version();
  link.wr_byte(0x77);
  link.write_byte2(0x7E, 0x7F);
  ASSERT_EQ(device->sent.size(), 6u);
  EXPECT_EQ(device->sent[0], request({0x18, 0x01, 0x7F}));
  // The count 4 covers C3h and the 24-bit value, highest byte first. 3Ch and 55h lie beyond the
  // count but are part of the expected request all the same.
  EXPECT_EQ(device->sent[1], request({0x18, 0x04, 0xC3, 0x01, 0x23, 0x45, 0x3C, 0x55}));
  EXPECT_EQ(device->sent[2], request({0x18, 0x02, 0xC1, 0xA5}));
  EXPECT_EQ(device->sent[3], request({0x11}));
  EXPECT_EQ(device->sent[4], request({0x18, 0x01, 0x77}));
  EXPECT_EQ(device->sent[5], request({0x18, 0x02, 0x7E, 0x7F}));
  // rw_byte, shift_byte and Get_Version fetch a reply; the others do not.
  EXPECT_EQ(device->fetches, 3);
}

TEST_F(Framing, BlockWriteCarriesCountZeroAnd32Bytes) {
  std::array<uint8_t, 32> data{};
  // Values 1 to 32 contain no zero, so a missing or shifted byte cannot pass for the padding.
  for (int i = 0; i < 32; ++i) data[i] = static_cast<uint8_t>(i + 1);
  link.write_block32(data);
  const Bytes& r = device->sent.at(0);
  EXPECT_EQ(r[1], 0x18);
  // The count position holds zero although 32 data bytes follow, so the length cannot be read from
  // the request.
  EXPECT_EQ(r[2], 0x00);
  EXPECT_EQ(Bytes(r.begin() + 3, r.begin() + 35), Bytes(data.begin(), data.end()));
  EXPECT_EQ(device->fetches, 0);
}

TEST_F(Framing, RepliesAreReadAtTheirPayloadPositions) {
  device->queue_reply({0x00, 0x00, 0x01});        // payload[2]: TDO high
  device->queue_reply({0x00, 0x00, 0x00, 0x5A});  // payload[3]: shifted-in byte
  device->queue_reply({0x09, 0x04});              // payload[1]: version; payload[0] unused
  // The calls must come in the order of the queued replies, as each fetch takes the next one.
  EXPECT_EQ(link.rw_byte(0x7F) & 1, 1);
  EXPECT_EQ(link.shift_byte(0), 0x5A);
  EXPECT_EQ(link.Get_Version(), 4);
}

// wr_byte, shift_byte and shift24 send the JTAG port's pending pin bytes
// first; the other requests go out ahead of them and leave them queued.
TEST_F(Framing, OnlyWrByteAndTheHardwareShiftsSendThePendingPinBatchFirst) {
  struct Op {
    const char* name;
    std::function<void(testing::LinkProbe&)> run;
    bool flushes;
  };
  const std::array<uint8_t, 32> block{};
  const uint8_t pins[] = {0x7E};
  const std::vector<Op> ops{
      {"wr_byte", [](testing::LinkProbe& l) { l.wr_byte(0x7F); }, true},
      {"shift_byte", [](testing::LinkProbe& l) { l.shift_byte(0); }, true},
      {"shift24", [](testing::LinkProbe& l) { l.shift24(0); }, true},
      {"rw_byte", [](testing::LinkProbe& l) { l.rw_byte(0x7F); }, false},
      {"write_byte2", [](testing::LinkProbe& l) { l.write_byte2(0x7E, 0x7F); }, false},
      {"write_bytes", [&](testing::LinkProbe& l) { l.write_bytes(pins); }, false},
      {"Get_Version", [](testing::LinkProbe& l) { l.Get_Version(); }, false},
      {"write_block32", [&](testing::LinkProbe& l) { l.write_block32(block); }, false},
  };
  for (const Op& op : ops) {
    device->sent.clear();
    link.discard_pin_batch();
    link.queue_pin_byte(0x3E);
    op.run(link);
    const bool batch_first = device->payload(0, 3) == Bytes{0x18, 0x01, 0x3E};
    EXPECT_EQ(batch_first, op.flushes) << op.name;
    EXPECT_EQ(device->sent.size(), op.flushes ? 2u : 1u) << op.name;
    EXPECT_EQ(link.batch_count(), op.flushes ? 0 : 1) << op.name;
  }
}

TEST_F(Framing, SendsNoMoreThanTheDeviceDeclaresAndAtMost64) {
  device->report_length = 32;
  link.wr_byte(1);
  // 65 is above the 64-byte limit and is cut to it, while 32 is taken as declared.
  device->report_length = 65;
  link.wr_byte(1);
  EXPECT_EQ(device->sent[0].size(), 32u);
  EXPECT_EQ(device->sent[1].size(), 64u);
}

TEST_F(Framing, FailedTransfersAreCountedAndTraced) {
  std::vector<std::string> trace;
  link.set_trace([&](std::string_view l) { trace.emplace_back(l); });
  device->fail_fetches = true;
  // A reply that could not be fetched reads as 0, the same as TDO low, so only the failure count
  // tells them apart.
  EXPECT_EQ(link.rw_byte(0x7F), 0);
  EXPECT_EQ(link.counters().failed_fetches, 1u);
  ASSERT_EQ(trace.size(), 2u);
  EXPECT_EQ(trace[0].substr(0, 17), "> 01 18 01 7F 00 ");
  // Two characters of prefix, then 64 bytes of two digits and a space, less the last space: 193.
  // The failed fetch has a three-character prefix and 63 bytes: 191.
  EXPECT_EQ(trace[0].size(), 2 + 64 * 3 - 1u);
  EXPECT_EQ(trace[1].substr(0, 5), "<! 02");
  EXPECT_EQ(trace[1].size(), 3 + 63 * 3 - 1u);
}

// After the first failed transfer of an operation nothing reaches the
// device until the next operation begins; nested operations share one.
TEST_F(Framing, AFailedTransferStopsTheOperationsTraffic) {
  struct Case {
    const char* what;
    bool fail_send;
    LinkFailure::Kind kind;
  };
  for (const Case c : {Case{"send", true, LinkFailure::Kind::Send}, Case{"fetch", false, LinkFailure::Kind::Fetch}}) {
    SCOPED_TRACE(c.what);
    auto dev = std::make_shared<FakeDevice>();
    link.set_device(dev);
    // The device is new in each round but the link's request counter runs on, so request numbers
    // are checked relative to this value.
    const uint64_t requests_before = link.counters().requests;
    {
      ProgrammerLink::Operation outer(link);
      link.wr_byte(0x7F);
      (c.fail_send ? dev->fail_sends : dev->fail_fetches) = true;
      link.rw_byte(0x7E);
      // The device works again from here on, so the silence that follows comes from the
      // operation's recorded failure and not from the device.
      dev->fail_sends = dev->fail_fetches = false;
      ProgrammerLink::Operation inner(link);  // does not clear the outer one's failure
      link.shift_byte(0x55);
      link.queue_pin_byte(0x7C);
      link.flush_pin_batch();
      EXPECT_TRUE(inner.failed());
      ASSERT_TRUE(outer.failure());
      EXPECT_EQ(outer.failure()->kind, c.kind);
      EXPECT_EQ(outer.failure()->request, requests_before + 2);
    }
    // Both cases give two requests: the good one and the one that failed. The fake device also
    // records a request whose sending failed.
    EXPECT_EQ(dev->sent.size(), 2u);
    EXPECT_EQ(dev->fetches, c.fail_send ? 0 : 1);  // no reply is fetched for a request that never went out

    // The block above has ended both nested operations, so this one begins a new outermost
    // operation with no failure.
    ProgrammerLink::Operation next(link);
    EXPECT_FALSE(next.failed());
    link.wr_byte(0x7F);
    // Exactly one more request. wr_byte sends pending pin bytes first, so this also shows that 7Ch
    // from the failed operation is no longer queued.
    EXPECT_EQ(dev->sent.size(), 3u);
  }
}

TEST(LinkFailureText, SaysWhichTransferFailed) {
  EXPECT_EQ(describe({LinkFailure::Kind::Send, 12}), "request 12 could not be sent");
  EXPECT_EQ(describe({LinkFailure::Kind::Fetch, 3}), "the reply to request 3 could not be fetched");
}

TEST_F(Framing, PinOperationsWorkOnLastval) {
  cable.tck_pulse(1);
  EXPECT_EQ(cable.pins(), 0x7F);
  cable.set_led(0);
  cable.set_led(1);
  cable.set_tms(0);  // no request
  cable.set_tdi(0);  // no request
  cable.set_tck(0);
  ASSERT_EQ(device->sent.size(), 4u);
  EXPECT_EQ(device->payload(0, 4), (Bytes{0x18, 0x02, 0x7E, 0x7F}));
  EXPECT_EQ(device->payload(1, 3), (Bytes{0x18, 0x01, 0x77}));
  EXPECT_EQ(device->payload(2, 3), (Bytes{0x18, 0x01, 0x7F}));
  EXPECT_EQ(device->payload(3, 3), (Bytes{0x18, 0x01, 0x6C}));  // TMS, TDI and TCK low
}

TEST_F(Framing, ShiftCaptureTakesTheFirstBitHighest) {
  device->queue_reply({0, 0, 1});
  for (int i = 1; i < 32; ++i) device->queue_reply({0, 0, 0});
  const uint32_t captured = cable.shift_capture_bits(0xF9, 32, true);
  EXPECT_EQ(captured, 0x80000000u);
  EXPECT_EQ(bitrev32(captured), 1u);
  // TDI carries 1,0,0,1,1,1,1,1 then zeros; TMS rises with the last bit.
  EXPECT_EQ(device->payload(0, 4), (Bytes{0x18, 0x02, 0x7E, 0x7F}));
  EXPECT_EQ(device->payload(2, 4), (Bytes{0x18, 0x02, 0x6E, 0x6F}));
  EXPECT_EQ(device->payload(62, 4), (Bytes{0x18, 0x02, 0x6E, 0x6F}));
}

TEST_F(Framing, TraceLineFormat) {
  const uint8_t bytes[] = {0x01, 0xAB, 0x0F};
  // The first flag picks the direction, request or reply, and the second adds "!" when the
  // transfer failed.
  EXPECT_EQ(format_trace_line(true, true, bytes), "> 01 AB 0F");
  EXPECT_EQ(format_trace_line(false, false, bytes), "<! 01 AB 0F");
}

}  // namespace
}  // namespace updater
