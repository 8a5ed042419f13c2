// The simulated board as a USB device: its descriptors, and each request a
// host may send on the control pipe, answered as a real device answers it
// or stalled; the HID reports reach the board.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/hidapi/hidapi_backend.h"
#include "usb_host.h"
#include "usbip/virtual_programmer.h"

namespace updater::usbip {
namespace {

using testing::get_descriptor;
using testing::get_report;
using testing::request;
using testing::set_report;
using testing::setup;
using Status = TransferResult::Status;

// EXPECT_TRUE rather than ASSERT_TRUE, because ASSERT macros cannot be used in a function that
// returns a value. Options that are refused show their cause in the test output and give a null
// pointer.
std::unique_ptr<sim::Board> board(const std::string& options = "") {
  auto b = sim::Board::create(options);
  EXPECT_TRUE(b) << b.cause();
  return b ? std::move(*b) : nullptr;
}

// Takes ints so that character literals and computed lengths can stand in one list; a braced list
// of uint8_t would reject a non-constant int as narrowing.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

TEST(VirtualProgrammer, DescribesAFullSpeedHidDeviceOfTheBoard) {
  auto b = board("vid=0x1234,usb_serial=SN-7");
  VirtualProgrammer device(*b);
  // Multi-byte fields are little-endian, so vid=0x1234 appears as 0x34, 0x12. The 1, 2, 3 near the
  // end are the string indexes of manufacturer, product and serial number, and the last 1 is the
  // number of configurations.
  EXPECT_EQ(device.device_descriptor(),
            bytes({18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0xEF, 0xBE, 0x00, 0x01, 1, 2, 3, 1}));
  const std::vector<uint8_t> config = device.configuration_descriptor();
  // Configuration, interface, HID and endpoint descriptors follow each other without gaps: 9 + 9 +
  // 9 + 7 = 34 bytes. The offsets below (9, 18, 27) rest on this order, and the ASSERT keeps them
  // within the vector.
  ASSERT_EQ(config.size(), 9u + 9 + 9 + 7);
  EXPECT_EQ(config[2] | config[3] << 8, 34);  // total length
  EXPECT_EQ(config[4], 1);                    // one interface
  // Class 3 is HID; subclass 0 and protocol 0 say it is no boot device, which is why the table
  // below expects GET_PROTOCOL and SET_PROTOCOL to stall.
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 9, config.begin() + 18), bytes({9, 4, 0, 0, 1, 3, 0, 0, 0}));
  // Taken from the descriptor itself, so the HID descriptor must follow when the report descriptor
  // changes. The expected high byte is 0, so the test holds for lengths up to 255.
  const auto report_length = static_cast<int>(VirtualProgrammer::report_descriptor().size());
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 18, config.begin() + 27),
            bytes({9, 0x21, 0x11, 0x01, 0, 1, 0x22, report_length, 0}));
  // The one endpoint: interrupt IN 0x81, 64 bytes.
  EXPECT_EQ(std::vector<uint8_t>(config.begin() + 27, config.begin() + 31), bytes({7, 5, 0x81, 0x03}));
  // Bytes 4 and 5 of the endpoint descriptor, which starts at 27, hold the packet size.
  EXPECT_EQ(config[31] | config[32] << 8, 64);
}

TEST(VirtualProgrammer, TheReportDescriptorHasTheRequestAndReplyReports) {
  // As the tool's own backend reads it: output report 1 is 63 bytes and
  // its ID; input report 2 has no output part.
  const std::vector<uint8_t> d = VirtualProgrammer::report_descriptor();
  EXPECT_EQ(platform::output_report_length_from_descriptor(d, 1), platform::kRequestSize);
  EXPECT_EQ(platform::output_report_length_from_descriptor(d, 2), 0u);
  // HID items in order: report ID 2, usage 2, report count 0x3E = 62, input. With the ID byte in
  // front, the 62 bytes make the 63 that a whole GET_REPORT returns.
  const std::vector<uint8_t> input_report = bytes({0x85, 0x02, 0x09, 0x02, 0x95, 0x3E, 0x81, 0x02});
  EXPECT_NE(std::search(d.begin(), d.end(), input_report.begin(), input_report.end()), d.end());
}

TEST(VirtualProgrammer, StringsNameTheBoard) {
  auto b = board("usb_serial=SN-é");
  VirtualProgrammer device(*b);
  // String 0 is no text but the list of languages, here the one entry 0x0409 in little-endian
  // order.
  EXPECT_EQ(device.string_descriptor(0), bytes({4, 3, 0x09, 0x04}));
  const std::vector<uint8_t> serial = device.string_descriptor(3);
  // Strings go out as UTF-16: the é, two bytes in UTF-8, becomes the single unit 0x00E9. Four
  // units of 2 bytes and the 2-byte header make the length 10.
  EXPECT_EQ(serial, bytes({10, 3, 'S', 0, 'N', 0, '-', 0, 0xE9, 0}));
  const std::vector<uint8_t> product = device.string_descriptor(2);
  ASSERT_GE(product.size(), 4u);
  EXPECT_EQ(product[0], product.size());
  EXPECT_EQ(product[2], 'S');  // "Simulated JTAG programmer"
  EXPECT_TRUE(device.string_descriptor(4).empty());

  // No serial number: the device descriptor names no string for it.
  auto plain = board();
  VirtualProgrammer no_serial(*plain);
  // Byte 16 is the serial number's string index, and 0 tells the host there is none. It has to
  // agree with string 3 being empty, or a host would ask for a string that does not exist.
  EXPECT_EQ(no_serial.device_descriptor()[16], 0);
  EXPECT_TRUE(no_serial.string_descriptor(3).empty());
}

// One control transfer and its expected result. The last member has a default, so only rows for an
// unconfigured device spell it out.
struct Control {
  const char* name;
  SetupPacket setup;
  std::vector<uint8_t> data_out;
  Status status;
  std::vector<uint8_t> data_in;  // checked when the request succeeds and this is not empty
  bool configured = true;        // sent after SET_CONFIGURATION 1
};

// googletest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Control& row, std::ostream* os) { *os << row.name; }

class ControlRequests : public ::testing::TestWithParam<Control> {};

// Each row gets a new board and device, so a halt, address or configuration set by one row cannot
// reach another.
TEST_P(ControlRequests, AreAnsweredOrStalledAsByARealDevice) {
  const Control& c = GetParam();
  auto b = board();
  VirtualProgrammer device(*b);
  if (c.configured) {
    ASSERT_EQ(device.control(setup(0x00, 9, 1, 0, 0), {}).status, Status::Done);
  }
  const TransferResult r = device.control(c.setup, c.data_out);
  EXPECT_EQ(r.status, c.status);
  // A row that expects Done but lists no bytes, such as report_descriptor, checks the status
  // alone.
  if (r.status == Status::Done && !c.data_in.empty()) {
    EXPECT_EQ(r.data, c.data_in);
  }
}

// Setup arguments are request type, request, value, index and length. In report requests the
// value's high byte is the report type and the low byte the ID: 0x0302 is feature report 2, 0x0103
// input report 3. In configuration_header, 34 is the total length and 50 stands for 100 mA, as USB
// counts in units of 2 mA.
const Control kControls[] = {
    // Standard requests.
    {"device_descriptor_first_8_bytes", get_descriptor(1, 0, 8), {}, Status::Done, bytes({18, 1, 0, 2, 0, 0, 0, 64})},
    {"configuration_header", get_descriptor(2, 0, 9), {}, Status::Done, bytes({9, 2, 34, 0, 1, 1, 0, 0x80, 50})},
    {"second_configuration", get_descriptor(2, 1, 9), {}, Status::Stall, {}},
    {"string_languages", get_descriptor(3, 0, 255), {}, Status::Done, bytes({4, 3, 9, 4})},
    {"string_that_does_not_exist", get_descriptor(3, 9, 255), {}, Status::Stall, {}},
    {"device_qualifier_of_a_full_speed_device", get_descriptor(6, 0, 10), {}, Status::Stall, {}},
    {"other_speed_configuration", get_descriptor(7, 0, 9), {}, Status::Stall, {}},
    {"hid_descriptor", get_descriptor(0x21, 0, 9, 1), {}, Status::Done, {}},
    {"report_descriptor", get_descriptor(0x22, 0, 255, 1), {}, Status::Done, {}},
    {"report_descriptor_of_interface_1", setup(0x81, 6, 0x2200, 1, 255), {}, Status::Stall, {}},
    {"device_status", setup(0x80, 0, 0, 0, 2), {}, Status::Done, bytes({0, 0})},
    {"interface_status", setup(0x81, 0, 0, 0, 2), {}, Status::Done, bytes({0, 0})},
    {"endpoint_status", setup(0x82, 0, 0, 0x81, 2), {}, Status::Done, bytes({0, 0})},
    {"status_of_an_endpoint_it_lacks", setup(0x82, 0, 0, 0x02, 2), {}, Status::Stall, {}},
    {"set_address", setup(0x00, 5, 2, 0, 0), {}, Status::Done, {}, false},
    {"get_configuration", setup(0x80, 8, 0, 0, 1), {}, Status::Done, bytes({1})},
    {"get_configuration_unconfigured", setup(0x80, 8, 0, 0, 1), {}, Status::Done, bytes({0}), false},
    {"set_configuration_0", setup(0x00, 9, 0, 0, 0), {}, Status::Done, {}},
    {"set_configuration_2", setup(0x00, 9, 2, 0, 0), {}, Status::Stall, {}},
    {"get_interface", setup(0x81, 10, 0, 0, 1), {}, Status::Done, bytes({0})},
    {"get_interface_unconfigured", setup(0x81, 10, 0, 0, 1), {}, Status::Stall, {}, false},
    {"set_interface_alternate_0", setup(0x01, 11, 0, 0, 0), {}, Status::Done, {}},
    {"set_interface_alternate_1", setup(0x01, 11, 1, 0, 0), {}, Status::Stall, {}},
    {"clear_endpoint_halt", setup(0x02, 1, 0, 0x81, 0), {}, Status::Done, {}},
    {"set_endpoint_halt", setup(0x02, 3, 0, 0x81, 0), {}, Status::Done, {}},
    {"remote_wakeup_it_lacks", setup(0x00, 3, 1, 0, 0), {}, Status::Stall, {}},
    {"test_mode_of_a_full_speed_device", setup(0x00, 3, 2, 0x0100, 0), {}, Status::Stall, {}},
    {"set_descriptor", setup(0x00, 7, 0x0100, 0, 18), std::vector<uint8_t>(18), Status::Stall, {}},
    {"synch_frame", setup(0x82, 12, 0, 0x81, 2), {}, Status::Stall, {}},
    {"unknown_standard_request", setup(0x80, 0x42, 0, 0, 4), {}, Status::Stall, {}},
    // HID class requests.
    {"set_idle", setup(0x21, 0x0A, 0x0000, 0, 0), {}, Status::Done, {}},
    {"get_idle", setup(0xA1, 0x02, 0, 0, 1), {}, Status::Done, bytes({0})},
    {"get_protocol_of_a_non_boot_device", setup(0xA1, 0x03, 0, 0, 1), {}, Status::Stall, {}},
    {"set_protocol_of_a_non_boot_device", setup(0x21, 0x0B, 0, 0, 0), {}, Status::Stall, {}},
    {"get_report_output", setup(0xA1, 0x01, 0x0201, 0, 64), {}, Status::Stall, {}},
    {"get_report_feature", setup(0xA1, 0x01, 0x0302, 0, 63), {}, Status::Stall, {}},
    {"get_report_of_another_id", setup(0xA1, 0x01, 0x0103, 0, 63), {}, Status::Stall, {}},
    {"set_report_feature", setup(0x21, 0x09, 0x0301, 0, 64), request({0x11}), Status::Stall, {}},
    {"set_report_short", setup(0x21, 0x09, 0x0201, 0, 10), std::vector<uint8_t>(10, 1), Status::Stall, {}},
    {"set_report_with_another_id_in_its_data", set_report(), std::vector<uint8_t>(64, 2), Status::Stall, {}},
    {"set_report_data_shorter_than_its_setup", set_report(), std::vector<uint8_t>(8, 1), Status::Stall, {}},
    {"class_request_to_another_interface", setup(0x21, 0x0A, 0, 1, 0), {}, Status::Stall, {}},
    {"class_request_to_the_device", setup(0x20, 0x0A, 0, 0, 0), {}, Status::Stall, {}},
    {"vendor_request", setup(0xC0, 0x01, 0, 0, 8), {}, Status::Stall, {}},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ControlRequests, ::testing::ValuesIn(kControls),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(VirtualProgrammer, AHaltedInterruptEndpointShowsInItsStatus) {
  auto b = board();
  VirtualProgrammer device(*b);
  ASSERT_EQ(device.control(setup(0x00, 9, 1, 0, 0), {}).status, Status::Done);
  // Request 3 (SET_FEATURE) to an endpoint with feature 0 sets the halt on 0x81; request 1
  // (CLEAR_FEATURE) below removes it.
  ASSERT_EQ(device.control(setup(0x02, 3, 0, 0x81, 0), {}).status, Status::Done);
  EXPECT_TRUE(device.endpoint_halted());
  // The endpoint status is two bytes, low byte first, with the halt in bit 0: {1, 0} while halted.
  EXPECT_EQ(device.control(setup(0x82, 0, 0, 0x81, 2), {}).data, bytes({1, 0}));
  ASSERT_EQ(device.control(setup(0x02, 1, 0, 0x81, 0), {}).status, Status::Done);
  EXPECT_FALSE(device.endpoint_halted());
}

// No SET_CONFIGURATION is sent here, so this also pins that reports pass before the device is
// configured.
TEST(VirtualProgrammer, TheReportsGoToTheBoard) {
  auto b = board("fw=7");
  VirtualProgrammer device(*b);
  ASSERT_EQ(device.control(set_report(), request({0x11})).status, Status::Done);  // get version
  const TransferResult reply = device.control(get_report(), {});
  ASSERT_EQ(reply.status, Status::Done);
  ASSERT_EQ(reply.data.size(), platform::kReplySize);
  EXPECT_EQ(reply.data[0], platform::kReplyReportId);
  // Byte 0 is the report ID, so payload[1] is at index 2.
  EXPECT_EQ(reply.data[2], 7);  // payload[1]: the minor version
  EXPECT_EQ(b->requests_seen(), 1u);
  EXPECT_EQ(b->replies_fetched(), 1u);

  // A short GET_REPORT gets what it asked for; a longer one the whole report.
  EXPECT_EQ(device.control(get_report(3), {}).data.size(), 3u);
  // No new request came in between, so the same reply can be fetched again. The 200 bytes asked
  // for are a limit, and the answer ends at the report's own size.
  EXPECT_EQ(device.control(get_report(200), {}).data.size(), platform::kReplySize);
  // A length of 0 stalls instead of succeeding with no data.
  EXPECT_EQ(device.control(get_report(0), {}).status, Status::Stall);
}

TEST(VirtualProgrammer, ABoardFaultStallsOrGoesUnanswered) {
  // Each fault counts its own kind and strikes once: the first reply fetch and the second request
  // stall, while the third request passes again.
  auto dropped = board("drop_request=2,drop_reply=1");
  VirtualProgrammer device(*dropped);
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Done);
  EXPECT_EQ(device.control(get_report(), {}).status, Status::Stall);
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Stall);
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Done);

  // From its 2nd request on the board answers nothing: over USB that is
  // no answer at all, for requests and reply fetches alike.
  auto stalled = board("stall_after=2");
  // stall_after=2 lets the first request through. NoAnswer must stay distinct from Stall: a stall
  // is an answer the host gets at once, while UrbSession holds an unanswered URB until the host
  // unlinks it.
  VirtualProgrammer silent(*stalled);
  EXPECT_EQ(silent.control(set_report(), request({0x11})).status, Status::Done);
  EXPECT_EQ(silent.control(set_report(), request({0x11})).status, Status::NoAnswer);
  EXPECT_EQ(silent.control(get_report(), {}).status, Status::NoAnswer);
  EXPECT_EQ(silent.control(set_report(), request({0x11})).status, Status::NoAnswer);
  // The USB side of the device still answers.
  EXPECT_EQ(silent.control(get_descriptor(1, 0, 18), {}).status, Status::Done);
}

// With unplug_after=2 the second request still returns Done, and on_bus() is false right after it.
// A caller therefore has to deliver the result first and check on_bus() afterwards, or the host
// would miss that last answer.
TEST(VirtualProgrammer, EndsWhenTheBoardLeavesTheBus) {
  auto b = board("unplug_after=2");
  VirtualProgrammer device(*b);
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Done);
  EXPECT_TRUE(device.on_bus());
  // The request after which the board leaves still goes through.
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Done);
  EXPECT_FALSE(device.on_bus());
  // Once off the bus, a request ends with Stall, not NoAnswer.
  EXPECT_EQ(device.control(set_report(), request({0x11})).status, Status::Stall);
}

}  // namespace
}  // namespace updater::usbip
