/*
 * Answers a USB host's control transfers on behalf of a simulated board. A transfer enters at
 * control(), which splits it by request type into standard requests, answered from descriptors
 * built on demand and a little state kept here, and HID class requests, whose reports go to the
 * board's current connection. The configuration value gates the interface and the interrupt
 * endpoint: until the host sets it, their requests stall. Reply lengths are clipped to what the
 * host asked for, and whatever is not supported ends in a stall. The connection taken at
 * construction is kept for the object's whole life, so a board that reconnects needs a new object.
 */
#include "usbip/virtual_programmer.h"

#include <algorithm>

#include "platform/wide_text.h"

namespace updater::usbip {

namespace {

// bmRequestType: its type and recipient bits.
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeClass = 0x20;
constexpr uint8_t kRecipientMask = 0x1F;
constexpr uint8_t kRecipientDevice = 0;
constexpr uint8_t kRecipientInterface = 1;
constexpr uint8_t kRecipientEndpoint = 2;

// Standard requests.
constexpr uint8_t kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kSetAddress = 5, kGetDescriptor = 6,
                  kGetConfiguration = 8, kSetConfiguration = 9, kGetInterface = 10, kSetInterface = 11;
constexpr uint16_t kEndpointHalt = 0;

// HID class requests.
constexpr uint8_t kGetReport = 0x01, kGetIdle = 0x02, kSetReport = 0x09, kSetIdle = 0x0A;
constexpr uint8_t kReportTypeInput = 1, kReportTypeOutput = 2;

// Descriptor types.
constexpr uint8_t kDeviceDescriptor = 1, kConfigurationDescriptor = 2, kStringDescriptor = 3,
                  kInterfaceDescriptor = 4, kEndpointDescriptor = 5, kHidDescriptor = 0x21,
                  kReportDescriptor = 0x22;

// Also the upper bound for SET_CONFIGURATION, which accepts 0 (unconfigured) and this value.
constexpr uint8_t kConfigurationValue = 1;
constexpr uint8_t kInterfaceNumber = 0;
constexpr uint8_t kHidClass = 3;
constexpr uint8_t kInterruptIntervalMs = 10;
constexpr uint8_t kManufacturerString = 1, kProductString = 2, kSerialString = 3;
constexpr uint16_t kUsEnglish = 0x0409;
constexpr const char* kManufacturer = "usbip-programmer";

// USB sends 16-bit fields low byte first: 0x0409 goes out as 09 04.
void append_le16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

TransferResult done(std::vector<uint8_t> data = {}) { return {TransferResult::Status::Done, std::move(data)}; }
TransferResult stall() { return {TransferResult::Status::Stall, {}}; }

// An IN transfer brings at most what the host asked for.
TransferResult reply(std::vector<uint8_t> data, uint16_t length) {
  // Hosts often read a descriptor in two steps: asked for 9 bytes of the configuration descriptor,
  // this returns just its header, whose total length tells the host how much to ask for next.
  // Shorter data goes out as it is, without padding.
  if (data.size() > length) data.resize(length);
  return done(std::move(data));
}

}  // namespace

// The three 16-bit fields are little-endian. For example 80 06 00 01 00 00 12 00 gives request 6,
// value 0x0100, index 0 and length 18: a read of the device descriptor. bytes() is the exact
// inverse.
SetupPacket SetupPacket::from(const std::array<uint8_t, 8>& b) {
  SetupPacket s;
  s.request_type = b[0];
  s.request = b[1];
  s.value = static_cast<uint16_t>(b[2] | b[3] << 8);
  s.index = static_cast<uint16_t>(b[4] | b[5] << 8);
  s.length = static_cast<uint16_t>(b[6] | b[7] << 8);
  return s;
}

std::array<uint8_t, 8> SetupPacket::bytes() const {
  return {request_type,
          request,
          static_cast<uint8_t>(value),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(index),
          static_cast<uint8_t>(index >> 8),
          static_cast<uint8_t>(length),
          static_cast<uint8_t>(length >> 8)};
}

VirtualProgrammer::VirtualProgrammer(sim::Board& board) : board_(board), device_(board.connection()) {}

// Compares identity, not mere presence: a board that left and came back has another connection, so
// this stays false for the old enumeration. Holding the shared pointer keeps the old object alive,
// so its address can't be reused by the new one.
bool VirtualProgrammer::on_bus() const { return device_ && board_.connection() == device_; }

ExportedDevice VirtualProgrammer::exported() const {
  ExportedDevice d;
  d.busnum = 1;
  d.devnum = 2;
  d.busid = "1-1";
  d.path = "/sys/devices/usbip-programmer/usb1/1-1";
  d.speed = kSpeedFull;
  d.vendor_id = vendor_id();
  d.product_id = product_id();
  d.bcd_device = 0x0100;
  // 0 until the host has sent SET_CONFIGURATION.
  d.configuration_value = configuration_;
  d.configurations = 1;
  // Must agree with class, subclass and protocol in the interface descriptor below.
  d.interfaces = {InterfaceClass{kHidClass, 0, 0}};
  return d;
}

std::vector<uint8_t> VirtualProgrammer::device_descriptor() const {
  // The leading 18 is the length of the finished descriptor, so it holds only while the fields
  // below add up to that.
  std::vector<uint8_t> d = {18, kDeviceDescriptor};
  append_le16(d, 0x0200);  // USB 2.0
  d.insert(d.end(), {0, 0, 0, static_cast<uint8_t>(kMaxPacketSize)});  // class in the interface
  append_le16(d, vendor_id());
  append_le16(d, product_id());
  append_le16(d, 0x0100);  // device release 1.00
  d.push_back(kManufacturerString);
  d.push_back(kProductString);
  // Index 0 tells the host that there is no serial number; string_descriptor returns nothing for
  // it in the same case.
  d.push_back(device_->info().serial_number.empty() ? 0 : kSerialString);
  d.push_back(1);  // one configuration
  return d;
}

// Logical range and report size are global items, so the values set once apply to both reports.
// The maximum takes the two-byte form because a single byte 0xFF would be read as -1. Report
// counts leave out the ID byte: with it, the reply is 63 bytes and the request 64.
std::vector<uint8_t> VirtualProgrammer::report_descriptor() {
  return {
      0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
      0x09, 0x01,        // Usage (1)
      0xA1, 0x01,        // Collection (Application)
      0x15, 0x00,        //   Logical Minimum (0)
      0x26, 0xFF, 0x00,  //   Logical Maximum (255)
      0x75, 0x08,        //   Report Size (8)
      0x85, 0x02,        //   Report ID (2): the reply
      0x09, 0x02,        //   Usage (2)
      0x95, 0x3E,        //   Report Count (62)
      0x81, 0x02,        //   Input (Data, Variable, Absolute)
      0x85, 0x01,        //   Report ID (1): the request
      0x09, 0x03,        //   Usage (3)
      0x95, 0x3F,        //   Report Count (63)
      0x91, 0x02,        //   Output (Data, Variable, Absolute)
      0xC0,              // End Collection
  };
}

std::vector<uint8_t> VirtualProgrammer::configuration_descriptor() const {
  const auto report_length = static_cast<uint16_t>(report_descriptor().size());
  // The two zeros after the type are the total length, filled in at the end.
  std::vector<uint8_t> d = {9, kConfigurationDescriptor, 0, 0, 1, kConfigurationValue, 0,
                            0x80,  // bus powered, no remote wake-up
                            50};   // 100 mA
  d.insert(d.end(), {9, kInterfaceDescriptor, kInterfaceNumber, 0, 1, kHidClass, 0, 0, 0});
  // This descriptor lies at offset 18, after two of 9 bytes each, and is 9 bytes long with the
  // report length. descriptor() cuts it out by these offsets, so putting anything before it means
  // changing them too.
  d.insert(d.end(), {9, kHidDescriptor, 0x11, 0x01, 0, 1, kReportDescriptor});
  append_le16(d, report_length);
  d.insert(d.end(), {7, kEndpointDescriptor, kInterruptInEndpoint, 0x03});  // interrupt
  append_le16(d, kMaxPacketSize);
  d.push_back(kInterruptIntervalMs);
  // Covers every descriptor in the block: 9 + 9 + 9 + 7 = 34, stored as 22 00 in hex.
  const auto total = static_cast<uint16_t>(d.size());
  d[2] = static_cast<uint8_t>(total);
  d[3] = static_cast<uint8_t>(total >> 8);
  return d;
}

std::vector<uint8_t> VirtualProgrammer::string_descriptor(uint8_t index) const {
  std::u16string text;
  switch (index) {
    case 0:
      text = std::u16string(1, static_cast<char16_t>(kUsEnglish));  // the one language
      break;
    case kManufacturerString:
      text = platform::utf16_from_utf8(kManufacturer);
      break;
    case kProductString:
      text = platform::utf16_from_utf8(device_->info().product);
      break;
    case kSerialString:
      if (device_->info().serial_number.empty()) return {};
      text = platform::utf16_from_utf8(device_->info().serial_number);
      break;
    default:
      return {};
  }
  // A string descriptor holds at most 126 UTF-16 units.
  if (text.size() > 126) text.resize(126);
  // The length is one byte and counts the two header bytes: 16 units give 34, and the limit of 126
  // gives 254. With 127 it would be 256 and wrap to 0.
  std::vector<uint8_t> d = {static_cast<uint8_t>(2 + 2 * text.size()), kStringDescriptor};
  for (const char16_t unit : text) append_le16(d, static_cast<uint16_t>(unit));
  return d;
}

TransferResult VirtualProgrammer::control(const SetupPacket& setup, std::span<const uint8_t> data_out) {
  // The data stage is as long as the setup packet says.
  if (!setup.device_to_host() && data_out.size() != setup.length) return stall();
  switch (setup.request_type & kTypeMask) {
    case kTypeStandard:
      return standard_request(setup);
    case kTypeClass:
      return class_request(setup, data_out);
    default:
      return stall();  // no vendor requests
  }
}

TransferResult VirtualProgrammer::descriptor(const SetupPacket& setup) const {
  // The value holds the type in its high byte and the index in its low one: 0x0302 asks for string
  // 2.
  const auto type = static_cast<uint8_t>(setup.value >> 8);
  const auto index = static_cast<uint8_t>(setup.value);
  const uint8_t recipient = setup.request_type & kRecipientMask;
  if (recipient == kRecipientDevice) {
    switch (type) {
      case kDeviceDescriptor:
        return reply(device_descriptor(), setup.length);
      case kConfigurationDescriptor:
        if (index != 0) return stall();
        return reply(configuration_descriptor(), setup.length);
      case kStringDescriptor: {
        std::vector<uint8_t> d = string_descriptor(index);
        // An empty result means no such string, which the host must see as a stall and not as a
        // zero-length answer.
        if (d.empty()) return stall();
        return reply(std::move(d), setup.length);
      }
      default:
        // A full-speed-only device has no device qualifier and no
        // other-speed configuration, and says so with a stall.
        return stall();
    }
  }
  if (recipient == kRecipientInterface && setup.index == kInterfaceNumber) {
    if (type == kReportDescriptor) return reply(report_descriptor(), setup.length);
    if (type == kHidDescriptor) {
      // Cut from the configuration descriptor, so both ways of reading the HID descriptor give the
      // same bytes.
      const std::vector<uint8_t> config = configuration_descriptor();
      return reply(std::vector<uint8_t>(config.begin() + 18, config.begin() + 27), setup.length);
    }
  }
  return stall();
}

TransferResult VirtualProgrammer::standard_request(const SetupPacket& setup) {
  const uint8_t recipient = setup.request_type & kRecipientMask;
  // The mask drops the direction bit, so 0x00 and 0x80 both name endpoint 0. The interrupt
  // endpoint is matched with its direction bit, as 0x81.
  const bool endpoint0 = (setup.index & 0x7F) == 0;
  const bool interrupt_in = setup.index == kInterruptInEndpoint;
  if (setup.device_to_host()) {
    switch (setup.request) {
      case kGetDescriptor:
        return descriptor(setup);
      case kGetStatus:
        if (recipient == kRecipientDevice) return reply({0, 0}, setup.length);  // bus powered
        if (recipient == kRecipientInterface && setup.index == kInterfaceNumber && configuration_)
          return reply({0, 0}, setup.length);
        // Endpoint 0 answers even before configuration and reports no halt; bit 0 is set only for
        // a halted interrupt endpoint.
        if (recipient == kRecipientEndpoint && (endpoint0 || (interrupt_in && configuration_)))
          return reply({static_cast<uint8_t>(interrupt_in && halted_ ? 1 : 0), 0}, setup.length);
        return stall();
      case kGetConfiguration:
        if (recipient != kRecipientDevice) return stall();
        return reply({configuration_}, setup.length);
      case kGetInterface:
        if (recipient != kRecipientInterface || setup.index != kInterfaceNumber || !configuration_) return stall();
        return reply({0}, setup.length);
      default:
        return stall();
    }
  }
  switch (setup.request) {
    // USB addresses have 7 bits, hence the limit of 127.
    case kSetAddress:
      // The host controller takes the address; nothing to do here.
      return recipient == kRecipientDevice && setup.value <= 127 ? done() : stall();
    case kSetConfiguration:
      if (recipient != kRecipientDevice || setup.value > kConfigurationValue) return stall();
      configuration_ = static_cast<uint8_t>(setup.value);
      // Choosing a configuration resets the endpoints, so a halt doesn't outlive it, even when the
      // same value is set again.
      halted_ = false;
      return done();
    case kSetInterface:
      // The interface has just the alternate setting 0; selecting it again is allowed and clears
      // the halt.
      if (recipient != kRecipientInterface || setup.index != kInterfaceNumber || setup.value != 0 || !configuration_)
        return stall();
      halted_ = false;
      return done();
    case kClearFeature:
    case kSetFeature:
      // Only an endpoint's halt; the device has no remote wake-up or test modes.
      if (recipient != kRecipientEndpoint || setup.value != kEndpointHalt) return stall();
      // Accepted without effect: halted_ belongs to the interrupt endpoint alone.
      if (endpoint0) return done();
      if (!interrupt_in || !configuration_) return stall();
      halted_ = setup.request == kSetFeature;
      return done();
    default:
      return stall();
  }
}

TransferResult VirtualProgrammer::class_request(const SetupPacket& setup, std::span<const uint8_t> data_out) {
  if ((setup.request_type & kRecipientMask) != kRecipientInterface || (setup.index & 0xFF) != kInterfaceNumber)
    return stall();
  if (setup.device_to_host()) {
    switch (setup.request) {
      case kGetReport:
        return get_report(setup);
      case kGetIdle:
        return reply({idle_rate_}, setup.length);
      default:
        return stall();  // no boot protocol
    }
  }
  switch (setup.request) {
    case kSetReport:
      return set_report(setup, data_out);
    // The rate is the high byte of the value; the low byte, a report ID, is ignored, so one rate
    // serves all reports.
    case kSetIdle:
      // Idle rates matter for interrupt IN reports, which this device never
      // sends on its own; the rate is kept for GET_IDLE.
      idle_rate_ = static_cast<uint8_t>(setup.value >> 8);
      return done();
    default:
      return stall();
  }
}

// The report ID must appear both in the low byte of the value and as the first data byte. The size
// is tested before data_out[0] is read, so empty data stalls without touching it.
TransferResult VirtualProgrammer::set_report(const SetupPacket& setup, std::span<const uint8_t> data_out) {
  const bool request_report = setup.value == (kReportTypeOutput << 8 | platform::kRequestReportId);
  if (!request_report || data_out.size() != platform::kRequestSize || data_out[0] != platform::kRequestReportId)
    return stall();
  if (device_->set_output_report(data_out)) return done();
  // Tells two failures apart: a silent board leaves the host without an answer, while a refusal is
  // reported at once as a stall.
  return {board_.silent() ? TransferResult::Status::NoAnswer : TransferResult::Status::Stall, {}};
}

TransferResult VirtualProgrammer::get_report(const SetupPacket& setup) {
  const bool reply_report = setup.value == (kReportTypeInput << 8 | platform::kReplyReportId);
  // A zero length is refused here because the buffer below needs room for the report ID.
  if (!reply_report || setup.length == 0) return stall();
  // The smaller of the host's length and a full reply, so the result never exceeds the request and
  // needs no clipping by reply().
  std::vector<uint8_t> buffer(std::min<std::size_t>(setup.length, platform::kReplySize), 0);
  // The wanted report ID goes in the first byte before the board is asked to fill the buffer.
  buffer[0] = platform::kReplyReportId;
  if (device_->get_input_report(buffer)) return done(std::move(buffer));
  return {board_.silent() ? TransferResult::Status::NoAnswer : TransferResult::Status::Stall, {}};
}

}  // namespace updater::usbip
