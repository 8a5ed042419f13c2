// Fast mode of the link: pin operations batched up to 61 bytes, sample
// points whose samples come from the replies, the slot without a sample, a
// failed fetch, and the end of an operation.

#include <gtest/gtest.h>

#include "jtagport/hidjtag.h"
#include "link/programmer_link.h"
#include "support/fake_device.h"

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
  // A reply whose payload[2 + k] is `samples[k]`.
  void queue_samples(const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> payload(2, 0);
    payload.insert(payload.end(), samples.begin(), samples.end());
    device->queue_reply(payload);
  }
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  ProgrammerLink link;
};

TEST_F(FastMode, PinOperationsShareOneBatchOfUpTo61Bytes) {
  link.lastval = 0x7F;
  link.set_tck(0);    // 7E
  link.tck_pulse(1);  // 7E 7F
  link.set_led(0);    // 76
  link.send_pins();   // 76
  EXPECT_TRUE(device->sent.empty());
  for (int i = 0; i < 56; ++i) link.queue_pin_byte(0x10);  // 61 bytes in all
  EXPECT_TRUE(device->sent.empty());
  link.queue_pin_byte(0x11);  // the 62nd sends the first 61
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(device->sent[0][1], 0x18);
  EXPECT_EQ(device->sent[0][2], 61);
  const std::vector<uint8_t> sent = pin_bytes(0);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 5), (std::vector<uint8_t>{0x7E, 0x7E, 0x7F, 0x76, 0x76}));
  EXPECT_EQ(device->fetches, 0);  // no sample point, no reply
  EXPECT_EQ(link.batch_count(), 1);
}

// Reply payload[2 + k] is the sample of pin byte k; the reply ends with
// payload[61], so the last of 61 pin bytes (slot 60) has none.
TEST_F(FastMode, ASamplePointGoesInSlot59AtTheLatestNeverInSlot60) {
  for (int i = 0; i < 59; ++i) link.queue_pin_byte(0x20);
  link.sample_pin_byte(0x21);  // slot 59
  link.queue_pin_byte(0x22);   // slot 60: no sample wanted there
  std::vector<uint8_t> samples(60, 0);
  samples[59] = 1;
  queue_samples(samples);
  link.sync();
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(device->sent[0][2], 61);
  EXPECT_EQ(pin_bytes(0)[59], 0x21);
  EXPECT_EQ(device->fetches, 1);
  EXPECT_EQ(link.take_sample(), 1);

  // With 60 bytes batched, a sample point starts the next request instead.
  for (int i = 0; i < 60; ++i) link.queue_pin_byte(0x30);
  link.sample_pin_byte(0x31);
  ASSERT_EQ(device->sent.size(), 2u);
  EXPECT_EQ(device->sent[1][2], 60);
  EXPECT_EQ(device->fetches, 1);  // that request had no sample point
  queue_samples({1});
  link.sync();
  ASSERT_EQ(device->sent.size(), 3u);
  EXPECT_EQ(pin_bytes(2), std::vector<uint8_t>{0x31});
  EXPECT_EQ(link.take_sample(), 1);
}

// 50 pairs of a plain byte and a sample point: the first request takes 30
// pairs and the plain byte of the 31st in slot 60; that pair's sample point
// opens the second request.
TEST_F(FastMode, SamplesArriveInTheOrderTheirPointsWereMadeAcrossRequests) {
  const auto expected = [](int pair) { return static_cast<uint8_t>(pair % 3 == 0); };
  std::vector<uint8_t> first(60, 0), second(39, 0);
  for (int pair = 0; pair < 30; ++pair) first[2 * pair + 1] = expected(pair);
  for (int pair = 30; pair < 50; ++pair) second[2 * (pair - 30)] = expected(pair);
  queue_samples(first);
  queue_samples(second);
  for (int pair = 0; pair < 50; ++pair) {
    link.queue_pin_byte(0x40);
    link.sample_pin_byte(0x41);
  }
  link.sync();
  ASSERT_EQ(device->sent.size(), 2u);
  EXPECT_EQ(device->sent[0][2], 61);
  EXPECT_EQ(device->sent[1][2], 39);
  EXPECT_EQ(pin_bytes(1)[0], 0x41);
  EXPECT_EQ(device->fetches, 2);
  ASSERT_EQ(link.samples_ready(), 50u);
  for (int pair = 0; pair < 50; ++pair) EXPECT_EQ(link.take_sample(), expected(pair)) << pair;
}

TEST_F(FastMode, AFailedFetchFailsTheOperationAndTheSamplesReadAsNothing) {
  Hidjtag port(link);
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
    ProgrammerLink l;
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
  Hidjtag port(link);
  uint8_t read = 0x55;
  port.Fs2QueueRead(nullptr, 1, &read);
  EXPECT_TRUE(device->sent.empty());
  EXPECT_EQ(read, 0x55);
  queue_samples({0, 1});  // TCK-low byte, then the sample point
  port.Fs2Sync(nullptr);
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(pin_bytes(0).size(), 2u);
  EXPECT_EQ(read, 0x00);  // TDO high

  link.set_mode(LinkMode::Standard);
  device->queue_reply({0, 0, 1});
  port.Fs2QueueRead(nullptr, 1, &read);
  EXPECT_EQ(device->sent.size(), 3u);  // the batch, then the one-byte exchange
  EXPECT_EQ(read, 0x00);
}

}  // namespace
}  // namespace updater
