// Fast mode of the link: pin operations batched up to 61 bytes, sample
// points whose samples come from the replies, the slot without a sample, a
// repeated pin byte batched once, a failed fetch, and the end of an
// operation.

#include <gtest/gtest.h>

#include "jtagport/hidjtag.h"
#include "link/jtag_cable.h"
#include "link/programmer_link.h"
#include "support/fake_device.h"
#include "support/link_probe.h"

namespace updater {
namespace {

using testing::FakeDevice;

class FastMode : public ::testing::Test {
 protected:
  void SetUp() override {
    link.set_device(device);
    link.set_mode(LinkMode::Fast);
  }
  // The pin bytes of request i (count from payload[1]).
  std::vector<uint8_t> pin_bytes(std::size_t i) const {
    const auto& r = device->sent.at(i);
    return std::vector<uint8_t>(r.begin() + 3, r.begin() + 3 + r[2]);
  }
  // `n` pin bytes that each change a pin: TCK low and high in turn, ending
  // with `low | 1`.
  void queue_clock_bytes(int n, uint8_t low) {
    for (int i = 0; i < n; ++i) link.queue_pin_byte(static_cast<uint8_t>(low | ((i + n) & 1)));
  }
  // A reply whose payload[2 + k] is `samples[k]`.
  void queue_samples(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> payload(2, 0);
    payload.insert(payload.end(), samples.begin(), samples.end());
    device->queue_reply(payload);
  }
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  testing::LinkProbe link;
  JtagCable cable{link};
};

TEST_F(FastMode, PinOperationsShareOneBatchOfUpTo61Bytes) {
  ASSERT_EQ(cable.pins(), 0x7F);  // a fresh cable's pin byte
  cable.set_tck(0);    // 7E
  cable.tck_pulse(1);  // 7F: its TCK-low byte 7E is batched already
  cable.set_led(0);    // 76
  cable.set_tck(1);    // 77
  EXPECT_TRUE(device->sent.empty());
  queue_clock_bytes(57, 0x10);  // 61 bytes in all
  EXPECT_TRUE(device->sent.empty());
  link.queue_pin_byte(0x12);  // the 62nd sends the first 61
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(device->sent[0][1], 0x18);
  EXPECT_EQ(device->sent[0][2], 61);
  const std::vector<uint8_t> sent = pin_bytes(0);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 6),
            (std::vector<uint8_t>{0x7E, 0x7F, 0x76, 0x77, 0x11, 0x10}));
  EXPECT_EQ(device->fetches, 0);  // no sample point, no reply
  EXPECT_EQ(link.batch_count(), 1);
}

// Reply payload[2 + k] is the sample of pin byte k; the reply ends with
// payload[61], so the last of 61 pin bytes (slot 60) has none.
TEST_F(FastMode, ASamplePointGoesInSlot59AtTheLatestNeverInSlot60) {
  queue_clock_bytes(59, 0x20);
  link.sample_pin_byte(0x22);  // slot 59
  link.queue_pin_byte(0x23);   // slot 60: no sample wanted there
  std::vector<uint8_t> samples(60, 0);
  samples[59] = 1;
  queue_samples(samples);
  link.sync();
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(device->sent[0][2], 61);
  EXPECT_EQ(pin_bytes(0)[59], 0x22);
  EXPECT_EQ(device->fetches, 1);
  EXPECT_EQ(link.take_sample(), 1);

  // With 60 bytes batched, a sample point starts the next request instead.
  queue_clock_bytes(60, 0x30);
  link.sample_pin_byte(0x32);
  ASSERT_EQ(device->sent.size(), 2u);
  EXPECT_EQ(device->sent[1][2], 60);
  EXPECT_EQ(device->fetches, 1);  // that request had no sample point
  queue_samples({1});
  link.sync();
  ASSERT_EQ(device->sent.size(), 3u);
  EXPECT_EQ(pin_bytes(2), std::vector<uint8_t>{0x32});
  EXPECT_EQ(link.take_sample(), 1);
}

// A pin byte equal to the one batched just before it changes no pin: it is
// batched once, and a sample point on it samples the byte already there,
// which reads the same (TDO changes only on a TCK edge). Standard mode sends
// every byte as it always has.
TEST_F(FastMode, APinByteEqualToTheOneBeforeItIsBatchedOnce) {
  const struct {
    const char* name;
    int filler;  // pin bytes that each change a pin, ending with 0x41
    std::vector<std::pair<uint8_t, bool>> bytes;  // then these: pin byte, sample point
    std::vector<std::vector<uint8_t>> requests;   // the pin bytes of each request, after the filler
    std::vector<int> sample_slots;                // the slots sampled, in order
  } cases[] = {
      {"a repeated byte", 2, {{0x41, false}, {0x41, false}, {0x40, false}}, {{0x40}}, {}},
      {"a read of the TCK-low byte, then its rising edge",
       2,
       {{0x40, false}, {0x40, true}, {0x40, false}, {0x41, false}},
       {{0x40, 0x41}},
       {2}},
      {"two reads of the same byte", 2, {{0x40, false}, {0x40, true}, {0x40, true}}, {{0x40, 0x40}}, {2, 3}},
      {"a repeat of the last byte of a full request", 61, {{0x41, false}, {0x40, false}}, {{}, {0x40}}, {}},
      {"a read of the byte in slot 59", 60, {{0x41, true}}, {{}}, {59}},
      {"a read of the byte in slot 60, which has no sample", 61, {{0x41, true}}, {{}, {0x41}}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device = std::make_shared<FakeDevice>();
    link.set_device(device);
    std::vector<uint8_t> slot_numbers(60);  // each sample says which slot it came from
    for (std::size_t k = 0; k < slot_numbers.size(); ++k) slot_numbers[k] = static_cast<uint8_t>(k);
    for (int reply = 0; reply < 2; ++reply) queue_samples(slot_numbers);

    queue_clock_bytes(c.filler, 0x40);
    for (const auto& [b, sampled] : c.bytes) sampled ? link.sample_pin_byte(b) : link.queue_pin_byte(b);
    link.sync();

    ASSERT_EQ(device->sent.size(), c.requests.size());
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      const std::vector<uint8_t> bytes = pin_bytes(i);
      const auto after_filler = bytes.begin() + (i == 0 ? c.filler : 0);
      EXPECT_EQ(std::vector<uint8_t>(after_filler, bytes.end()), c.requests[i]) << "request " << i;
    }
    std::vector<int> slots;
    while (link.samples_ready() > 0) slots.push_back(link.take_sample());
    EXPECT_EQ(slots, c.sample_slots);
  }
}

TEST(StandardMode, SendsARepeatedPinByteAgain) {
  auto device = std::make_shared<FakeDevice>();
  testing::LinkProbe link;
  link.set_device(device);
  link.queue_pin_byte(0x7E);
  link.queue_pin_byte(0x7E);
  link.flush_pin_batch();
  device->queue_reply({0, 0, 1});
  link.sample_pin_byte(0x7E);
  ASSERT_EQ(device->sent.size(), 2u);
  EXPECT_EQ(device->payload(0, 4), (std::vector<uint8_t>{0x18, 0x02, 0x7E, 0x7E}));
  EXPECT_EQ(device->payload(1, 3), (std::vector<uint8_t>{0x18, 0x01, 0x7E}));
  EXPECT_EQ(link.take_sample(), 1);
}

TEST_F(FastMode, AFailedFetchFailsTheOperationAndTheSamplesReadAsNothing) {
  Hidjtag port(cable);
  ProgrammerLink::Operation op(link);
  uint8_t reads[3] = {0x55, 0x55, 0x55};
  for (uint8_t& r : reads) port.Fs2QueueRead(nullptr, 1, &r);
  device->fail_fetches = true;
  EXPECT_NE(port.Fs2Sync(nullptr), engine::GOOD);
  EXPECT_TRUE(op.failed());
  EXPECT_EQ(op.failure()->kind, LinkFailure::Kind::Fetch);
  for (uint8_t r : reads) EXPECT_EQ(r, engine::kReadTdoLow);  // filled, but the failure says it means nothing
  const std::size_t sent = device->sent.size();
  port.Fs2AltWrite(nullptr, 0, 0x00);
  port.Fs2AltWrite(nullptr, 0, 0x01);
  EXPECT_NE(port.Fs2UsbFlush(nullptr), engine::GOOD);
  EXPECT_EQ(device->sent.size(), sent);  // nothing more goes out
}

TEST_F(FastMode, TheEndOfAnOperationSendsWhatIsBatchedOnlyInFastMode) {
  for (const LinkMode mode : {LinkMode::Standard, LinkMode::Fast}) {
    auto dev = std::make_shared<FakeDevice>();
    testing::LinkProbe l;
    l.set_device(dev);
    l.set_mode(mode);
    {
      ProgrammerLink::Operation op(l);
      l.queue_pin_byte(0x7E);
      l.queue_pin_byte(0x7F);
    }
    EXPECT_EQ(dev->sent.size(), mode == LinkMode::Fast ? 1u : 0u);
    EXPECT_EQ(l.batch_count(), mode == LinkMode::Fast ? 0 : 2);
  }
}

// The port's queued reads: standard mode reads each at once as it always
// has; fast mode asks nothing until the scan's end.
TEST_F(FastMode, QueuedReadsWaitForTheSyncOnlyInFastMode) {
  Hidjtag port(cable);
  uint8_t read = 0x55;
  port.Fs2QueueRead(nullptr, 1, &read);
  EXPECT_TRUE(device->sent.empty());
  EXPECT_EQ(read, 0x55);
  queue_samples({1});  // the TCK-low byte is the sample point
  port.Fs2Sync(nullptr);
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(pin_bytes(0).size(), 1u);
  EXPECT_EQ(read, 0x00);  // TDO high

  link.set_mode(LinkMode::Standard);
  device->queue_reply({0, 0, 1});
  port.Fs2QueueRead(nullptr, 1, &read);
  EXPECT_EQ(device->sent.size(), 3u);  // the batch, then the one-byte exchange
  EXPECT_EQ(read, 0x00);
}

}  // namespace
}  // namespace updater
