#include <gtest/gtest.h>

#include "jtagport/hidjtag.h"
#include "jtagport/job_variables.h"
#include "support/fake_device.h"

namespace updater {
namespace {

using testing::FakeDevice;
using Bytes = std::vector<uint8_t>;

class PinBatch : public ::testing::Test {
 protected:
  void SetUp() override { link.set_device(device); }
  // One engine clock: TCK low, then TCK high, with TMS/TDI from `value`.
  void clock(uint8_t value) {
    port.Fs2AltWrite(nullptr, 0, static_cast<uint8_t>(value & ~engine::kPinTck));
    port.Fs2AltWrite(nullptr, 0, static_cast<uint8_t>(value | engine::kPinTck));
  }
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  ProgrammerLink link;
  JtagCable cable{link};
  Hidjtag port{cable};
};

TEST_F(PinBatch, TckHighFromStartQueuesNothing) {
  port.Fs2AltWrite(nullptr, 0, 0x01);
  EXPECT_EQ(link.batch_count(), 0);
  EXPECT_EQ(cable.pins(), 0x3D);
  EXPECT_EQ(port.engine_pins(), 0x01);
}

TEST_F(PinBatch, RisingEdgeQueuesLowThenHighWithNewTmsAndTdi) {
  port.Fs2AltWrite(nullptr, 0, 0x01);
  port.Fs2AltWrite(nullptr, 0, 0x42);  // TCK low, TMS high, TDI high: nothing queued
  EXPECT_EQ(link.batch_count(), 0);
  port.Fs2AltWrite(nullptr, 0, 0x43);
  ASSERT_EQ(link.batch_count(), 2);
  port.Fs2UsbFlush(nullptr);
  EXPECT_EQ(device->payload(0, 4), (Bytes{0x18, 0x02, 0x3E, 0x3F}));
}

TEST_F(PinBatch, TheTwentyNinthByteSendsTheFirstTwentyEight) {
  port.Fs2AltWrite(nullptr, 0, 0x01);
  // Each clock adds two bytes, so 14 clocks give 28 and nothing is sent yet. The fifteenth clock's
  // first byte forces the full batch out, and its two bytes stay queued.
  for (int i = 0; i < 14; ++i) clock(0x00);
  EXPECT_TRUE(device->sent.empty());
  EXPECT_EQ(link.batch_count(), 28);
  clock(0x00);
  ASSERT_EQ(device->sent.size(), 1u);
  EXPECT_EQ(device->sent[0][2], 28);
  EXPECT_EQ(link.batch_count(), 2);
}

TEST_F(PinBatch, FlushOfAnEmptyBatchSendsNothing) {
  port.Fs2UsbFlush(nullptr);
  port.Fs2ClosePort(nullptr);
  port.Fs2Cleanup();
  EXPECT_TRUE(device->sent.empty());
}

TEST_F(PinBatch, ReadSendsTheBatchThenOneExchange) {
  device->queue_reply({0, 0, 0x01});
  device->queue_reply({0, 0, 0x00});
  // Starts as neither possible result, so the check proves that the read stored a value.
  uint8_t value = 0xFF;
  port.Fs2AltRead(nullptr, 1, &value);
  EXPECT_EQ(value, 0x00);  // TDO high reads as 0
  ASSERT_EQ(device->sent.size(), 2u);
  EXPECT_EQ(device->payload(0, 3), (Bytes{0x18, 0x01, 0x3E}));  // the TCK-low byte
  EXPECT_EQ(device->payload(1, 3), (Bytes{0x18, 0x01, 0x3E}));  // the read-back exchange
  port.Fs2AltRead(nullptr, 1, &value);
  EXPECT_EQ(value, 0x80);
}

TEST_F(PinBatch, EngineTrafficKeepsLedAndSpareBits) {
  cable.set_led(0);  // LED lit: 0x77
  device->sent.clear();
  for (int i = 0; i < 20; ++i) clock(static_cast<uint8_t>(i & 1 ? 0x42 : 0x00));
  uint8_t v;
  port.Fs2AltRead(nullptr, 1, &v);
  for (const auto& r : device->sent)
    for (int k = 0; k < r[2]; ++k) {
      EXPECT_EQ(r[3 + k] & 0x2C, 0x24) << "LED and bits 2, 5 must survive";
      EXPECT_EQ(r[3 + k] & 0xC0, 0) << "bits 6 and 7 are clear in every pin byte";
    }
}

TEST(Hidjtag, ErrorText) {
  ProgrammerLink link;
  JtagCable cable(link);
  Hidjtag port(cable);
  EXPECT_STREQ(port.Fs2GetErrorText(0), "Error: 0");
  EXPECT_STREQ(port.Fs2GetErrorText(0xFFFFFFFFu), "Error: 4294967295");
}

TEST(JobVariables, FlagIsTakenOnceAndTextsStartAsDefaults) {
  JobVariables job;
  EXPECT_STREQ(job.get_action(), "-aprogram");
  EXPECT_STREQ(job.get_filename(), "c:\\prj\\top.dat");
  job.run_flag = 1;
  EXPECT_EQ(job.get_flag(), 1);
  EXPECT_EQ(job.get_flag(), 0);
  // 260 characters are refused and 259 accepted.
  EXPECT_FALSE(set_job_text(job.var_file, std::string(260, 'x')));
  EXPECT_TRUE(set_job_text(job.var_file, std::string(259, 'x')));
}

}  // namespace
}  // namespace updater
