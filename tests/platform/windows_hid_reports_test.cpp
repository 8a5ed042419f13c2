// The Windows HID backend hands the system buffers of the lengths the
// device's capabilities state; these are the parts of it that need no
// device.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/hid.h"
#include "platform/windows_hid_reports.h"

namespace updater::platform {
namespace {

std::vector<uint8_t> counting(std::size_t n, uint8_t first) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(WindowsHidReports, TheOutputBufferHasTheStatedLengthAndTheRequestUnchanged) {
  const std::vector<uint8_t> request = counting(kRequestSize, kRequestReportId);
  const struct {
    std::size_t stated;
    std::size_t sent;  // what the link hands over: the request cut to the stated length, 64 bytes at most
  } cases[] = {
      {64, 64},  // the programmer's own: report ID 1 and 63 bytes
      {65, 64},  // a longer report: zeros after the request
      {200, 64},
      {33, 33},  // a shorter one: the link cut the request to it
      {1, 1},
  };
  for (const auto& c : cases) {
    const std::span<const uint8_t> sent(request.data(), c.sent);
    const std::vector<uint8_t> buffer = output_report_buffer(sent, c.stated);
    ASSERT_EQ(buffer.size(), c.stated) << c.stated;
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), buffer.begin())) << c.stated;
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(c.sent), buffer.end(),
                            [](uint8_t b) { return b == 0; }))
        << c.stated;
  }
}

TEST(WindowsHidReports, NoOutputBufferWithoutAStatedOutputReportOrForOneTooLong) {
  const std::vector<uint8_t> request = counting(kRequestSize, kRequestReportId);
  EXPECT_TRUE(output_report_buffer(request, 0).empty());
  EXPECT_TRUE(output_report_buffer(request, 63).empty());
}

TEST(WindowsHidReports, TheInputBufferAsksForTheReplyReportAndFillsTheLinksBuffer) {
  const struct {
    std::size_t stated;
    std::size_t kept;  // bytes of the report read that reach the link's 63-byte buffer
  } cases[] = {
      {63, 63},  // the programmer's own: report ID 2 and 62 bytes
      {64, 63},  // a longer report: the link reads its first 63 bytes
      {10, 10},  // a shorter one: zeros after it
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer = input_report_buffer(kReplyReportId, c.stated);
    ASSERT_EQ(buffer.size(), c.stated) << c.stated;
    EXPECT_EQ(buffer[0], kReplyReportId) << c.stated;
    const std::vector<uint8_t> report = counting(c.stated, kReplyReportId);
    std::vector<uint8_t> reply(kReplySize, 0xEE);  // what an earlier reply left there
    copy_input_report(report, reply);
    EXPECT_TRUE(std::equal(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(c.kept), reply.begin()))
        << c.stated;
    EXPECT_TRUE(std::all_of(reply.begin() + static_cast<std::ptrdiff_t>(c.kept), reply.end(),
                            [](uint8_t b) { return b == 0; }))
        << c.stated;
  }
  EXPECT_TRUE(input_report_buffer(kReplyReportId, 0).empty());
}

}  // namespace
}  // namespace updater::platform
