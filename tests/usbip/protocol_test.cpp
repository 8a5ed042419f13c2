// The USB/IP framing: what the device side sends byte for byte, what it
// reads back, and the hostile or truncated streams it refuses without
// reading past what came in (the suite runs under AddressSanitizer).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "usbip/usbip_protocol.h"

namespace updater::usbip {
namespace {

using ::testing::HasSubstr;

// What a parse made of the bytes, as a failing check shows it: "Done",
// "NeedMore", or "refused: " and what was wrong.
std::string parsed(const Result<Parse>& r) {
  // A refusal has to be handled first, since *r needs a value. Comparing text lets a failed check
  // show the cause.
  if (!r) return "refused: " + r.cause();
  return *r == Parse::Done ? "Done" : "NeedMore";
}

// Takes ints so that tests can write plain numbers without a cast for each; only the low 8 bits of
// a number are kept.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The sample device. Bus 1 and device 2 make the device ID 0x10002 used in the commands below, and
// the only interface has class 3 (HID).
ExportedDevice programmer() {
  ExportedDevice d;
  d.path = "/sys/devices/x/1-1";
  d.busid = "1-1";
  d.busnum = 1;
  d.devnum = 2;
  d.vendor_id = 0x04D8;
  d.product_id = 0xBEEF;
  d.bcd_device = 0x0100;
  d.interfaces = {{3, 0, 0}};
  return d;
}

TEST(UsbipFraming, TheDeviceListHasTheDeviceAndItsInterface) {
  std::vector<uint8_t> out;
  append_device_list(out, {programmer()});
  // The 8-byte header, a 4-byte device count, the 312-byte device record and 4 bytes for its
  // interface: 328 in all.
  ASSERT_EQ(out.size(), 8u + 4 + 312 + 4);
  // Every number is big-endian: version 0x0111, reply code 0x0005, status 0, then the count 1.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 12), bytes({0x01, 0x11, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Reading it as a C string also checks that a zero byte ends the text within its field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[12])), "/sys/devices/x/1-1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&out[12 + 256])), "1-1");
  // The path field has 256 bytes and the bus ID field 32, so the numbers start at offset 300 and
  // fill the last 24 bytes of the record.
  const std::size_t numbers = 12 + 256 + 32;
  EXPECT_EQ(read_u32(out, numbers), 1u);                 // busnum
  EXPECT_EQ(read_u32(out, numbers + 4), 2u);             // devnum
  EXPECT_EQ(read_u32(out, numbers + 8), kSpeedFull);     // speed
  EXPECT_EQ(read_u16(out, numbers + 12), 0x04D8);        // vendor
  EXPECT_EQ(read_u16(out, numbers + 14), 0xBEEF);        // product
  EXPECT_EQ(out[numbers + 23], 1);                       // interfaces
  // Class, subclass and protocol, then one padding byte.
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 4, out.end()), bytes({3, 0, 0, 0}));
}

TEST(UsbipFraming, AnImportReplyCarriesTheDeviceOnlyWhenItSucceeds) {
  std::vector<uint8_t> ok, busy;
  append_import_reply(ok, kOpOk, programmer());
  append_import_reply(busy, kOpDeviceBusy, programmer());
  EXPECT_EQ(ok.size(), 8u + 312);
  // A failed import is the header alone, with the status in its last four bytes. A client that
  // waited for a device record after it would hang.
  EXPECT_EQ(busy, bytes({0x01, 0x11, 0x00, 0x03, 0, 0, 0, 2}));
}

TEST(UsbipFraming, AnswersHaveTheLayoutVhciReads) {
  std::vector<uint8_t> out;
  // The stall status and the data go together here to check that both reach the wire: a 48-byte
  // header, then the 3 bytes.
  append_ret_submit(out, 0x01020304, kStatusStall, 3, bytes({7, 8, 9}));
  ASSERT_EQ(out.size(), 48u + 3);
  EXPECT_EQ(read_u32(out, 0), kRetSubmit);
  EXPECT_EQ(read_u32(out, 4), 0x01020304u);
  // The status travels as a 32-bit two's complement number, so the cast brings back the sign; -32
  // is Linux's EPIPE, its code for a stall.
  EXPECT_EQ(static_cast<int32_t>(read_u32(out, 20)), -32);
  EXPECT_EQ(read_u32(out, 24), 3u);
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 3, out.end()), bytes({7, 8, 9}));

  // The append functions add to what is there, so the buffer must be emptied for the offsets to
  // count from 0 again.
  out.clear();
  append_ret_unlink(out, 9, kStatusUnlinked);
  ASSERT_EQ(out.size(), 48u);
  EXPECT_EQ(read_u32(out, 0), kRetUnlink);
  // -104 is ECONNRESET, which Linux reports for a transfer that was unlinked.
  EXPECT_EQ(static_cast<int32_t>(read_u32(out, 20)), -104);
}

TEST(UsbipFraming, ASubmitReadsBackAsItWasSent) {
  UrbCommand sent;
  sent.seqnum = 5;
  sent.devid = 0x10002;
  sent.direction = kDirectionOut;
  sent.endpoint = 0;
  sent.transfer_length = 4;
  // The last two setup bytes are the length, low byte first as USB has it: 4, 0 is 4, in step with
  // transfer_length and the data.
  sent.setup = {0x21, 0x09, 0x01, 0x02, 0, 0, 4, 0};
  sent.data = bytes({1, 2, 3, 4});
  std::vector<uint8_t> wire;
  append_cmd_submit(wire, sent);
  // A second command right behind the first shows that the parser stops at the end of a message.
  append_cmd_unlink(wire, 6, 0x10002, 5);

  UrbCommand got;
  std::size_t consumed = 0;
  ASSERT_EQ(parsed(parse_urb_command(wire, got, consumed)), "Done");
  // For an OUT submit the data belongs to the message: 48 + 4 = 52 bytes.
  EXPECT_EQ(consumed, 48u + 4);
  EXPECT_EQ(got.command, kCmdSubmit);
  EXPECT_EQ(got.seqnum, 5u);
  EXPECT_EQ(got.devid, 0x10002u);
  EXPECT_EQ(got.setup, sent.setup);
  EXPECT_EQ(got.data, sent.data);

  // The subspan is worked out from the old `consumed` before the parser sets it anew.
  ASSERT_EQ(parsed(parse_urb_command(std::span(wire).subspan(consumed), got, consumed)), "Done");
  EXPECT_EQ(got.command, kCmdUnlink);
  EXPECT_EQ(got.seqnum, 6u);
  EXPECT_EQ(got.unlink_seqnum, 5u);
}

TEST(UsbipFraming, AnOperationReadsBackAsItWasSent) {
  std::vector<uint8_t> wire;
  append_device_list_request(wire);
  append_import_request(wire, "1-1");
  OperationRequest request;
  std::size_t consumed = 0;
  ASSERT_EQ(parsed(parse_operation(wire, request, consumed)), "Done");
  EXPECT_EQ(request.code, kOpRequestDeviceList);
  // The list request is a header only, so `consumed` must point straight at the import request
  // behind it.
  ASSERT_EQ(parsed(parse_operation(std::span(wire).subspan(consumed), request, consumed)), "Done");
  EXPECT_EQ(request.code, kOpRequestImport);
  EXPECT_EQ(request.busid, "1-1");
}

// Every prefix of a good message is only the start of one: the parser
// waits for the rest and reads nothing beyond what it was given.
TEST(UsbipFraming, EveryTruncatedMessageWaitsForTheRest) {
  UrbCommand submit;
  submit.direction = kDirectionOut;
  submit.transfer_length = 64;
  submit.data.assign(64, 0xAA);
  std::vector<uint8_t> urb;
  append_cmd_submit(urb, submit);
  std::vector<uint8_t> import;
  append_import_request(import, "1-1");
  // Goes from 0 bytes to one short of the full 48 + 64 = 112, so it cuts inside the header, at its
  // end and inside the data.
  for (std::size_t n = 0; n < urb.size(); ++n) {
    UrbCommand c;
    std::size_t consumed = 0;
    // A copy of exactly n bytes, so that AddressSanitizer notices a read past them. A span over
    // the full message would hide it, as the bytes behind are valid memory.
    const std::vector<uint8_t> part(urb.begin(), urb.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(parsed(parse_urb_command(part, c, consumed)), "NeedMore") << n;
  }
  for (std::size_t n = 0; n < import.size(); ++n) {
    OperationRequest r;
    std::size_t consumed = 0;
    const std::vector<uint8_t> part(import.begin(), import.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(parsed(parse_operation(part, r, consumed)), "NeedMore") << n;
  }
}

struct HostileUrb {
  const char* name;
  std::size_t at;  // the 32-bit field to spoil
  uint32_t value;
  const char* why;
};

void PrintTo(const HostileUrb& row, std::ostream* os) { *os << row.name; }

class HostileUrbs : public ::testing::TestWithParam<HostileUrb> {};

// Starts from a submit that is valid in every field and spoils just one, so the reason given must
// come from that field.
TEST_P(HostileUrbs, AreRefusedWithTheReason) {
  UrbCommand submit;
  submit.direction = kDirectionIn;
  submit.transfer_length = 63;
  std::vector<uint8_t> wire;
  append_cmd_submit(wire, submit);
  const HostileUrb& h = GetParam();
  // Writes the value high byte first, as the wire has it: 0x10000 becomes 00 01 00 00.
  for (int i = 0; i < 4; ++i) wire[h.at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(h.value >> (24 - 8 * i));
  UrbCommand c;
  std::size_t consumed = 0;
  const Result<Parse> r = parse_urb_command(wire, c, consumed);
  EXPECT_FALSE(r);
  EXPECT_THAT(r.cause(), HasSubstr(h.why));
}

// The rows sit just past a limit where there is one: direction 2, endpoint 16, 65536 bytes. The
// length of all ones must be reported as 4294967295, which shows that it is not taken as -1.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileUrbs,
    ::testing::Values(HostileUrb{"unknown_command", 0, 7, "the unknown command 0x7"},
                      HostileUrb{"an_answer_sent_to_the_device", 0, kRetSubmit, "the unknown command 0x3"},
                      HostileUrb{"an_operation_after_the_import", 0, 0x01118003, "the unknown command 0x1118003"},
                      HostileUrb{"bad_direction", 12, 2, "direction 0x2"},
                      HostileUrb{"endpoint_past_15", 16, 16, "endpoint 0x10"},
                      HostileUrb{"transfer_too_long", 24, 0x10000, "a submit of 65536 bytes"},
                      HostileUrb{"transfer_all_ones", 24, 0xFFFFFFFF, "a submit of 4294967295 bytes"},
                      HostileUrb{"isochronous_packets", 32, 3, "isochronous submit (3 packets)"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Each header is complete, so the parser has to refuse it at once and not ask for more bytes.
TEST(UsbipFraming, HostileOperationsAreRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> wire;
    const char* why;
  } cases[] = {
      {"another version", bytes({0x01, 0x06, 0x80, 0x05, 0, 0, 0, 0}), "USB/IP version 0x106"},
      {"unknown operation", bytes({0x01, 0x11, 0x80, 0x07, 0, 0, 0, 0}), "the unknown operation 0x8007"},
      {"a reply sent to the server", bytes({0x01, 0x11, 0x00, 0x05, 0, 0, 0, 0}), "the unknown operation 0x5"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to any failure in the loop, since the checks themselves do not say which
    // case they ran on.
    SCOPED_TRACE(c.name);
    OperationRequest r;
    std::size_t consumed = 0;
    const Result<Parse> refused = parse_operation(c.wire, r, consumed);
    EXPECT_FALSE(refused);
    EXPECT_THAT(refused.cause(), HasSubstr(c.why));
  }
  // A bus ID that fills its whole field has no end to read to.
  std::vector<uint8_t> import;
  append_import_request(import, "1-1");
  // Overwrites everything after the 8-byte header, so the header stays valid and the bus ID has no
  // terminating zero.
  std::fill(import.begin() + 8, import.end(), uint8_t{'1'});
  OperationRequest r;
  std::size_t consumed = 0;
  const Result<Parse> refused = parse_operation(import, r, consumed);
  EXPECT_FALSE(refused);
  EXPECT_THAT(refused.cause(), HasSubstr("bus ID"));
}

}  // namespace
}  // namespace updater::usbip
