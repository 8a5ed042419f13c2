#include "usbip/usbip_protocol.h"

#include <algorithm>

namespace updater::usbip {

namespace {

// A non-isochronous submit carries 0 packets, or all ones in newer kernels.
constexpr uint32_t kNoIsoPackets = 0xFFFFFFFF;

void append_op_header(std::vector<uint8_t>& out, uint16_t code, uint32_t status) {
  append_u16(out, kProtocolVersion);
  append_u16(out, code);
  append_u32(out, status);
}

// A text in a zero-padded field of `size` bytes; a longer text is cut so
// that the field still ends in a zero.
void append_text(std::vector<uint8_t>& out, const std::string& text, std::size_t size) {
  const std::size_t n = std::min(text.size(), size - 1);
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), size - n, uint8_t{0});
}

void append_device(std::vector<uint8_t>& out, const ExportedDevice& d) {
  append_text(out, d.path, kPathSize);
  append_text(out, d.busid, kBusIdSize);
  append_u32(out, d.busnum);
  append_u32(out, d.devnum);
  append_u32(out, d.speed);
  append_u16(out, d.vendor_id);
  append_u16(out, d.product_id);
  append_u16(out, d.bcd_device);
  out.push_back(d.device_class);
  out.push_back(d.device_subclass);
  out.push_back(d.device_protocol);
  out.push_back(d.configuration_value);
  out.push_back(d.configurations);
  out.push_back(static_cast<uint8_t>(d.interfaces.size()));
}

void append_urb_header(std::vector<uint8_t>& out, uint32_t command, uint32_t seqnum, uint32_t devid,
                       uint32_t direction, uint32_t endpoint) {
  append_u32(out, command);
  append_u32(out, seqnum);
  append_u32(out, devid);
  append_u32(out, direction);
  append_u32(out, endpoint);
}

std::string hex(uint32_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "0x";
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    if (digit || started || shift == 0) {
      text += digits[digit];
      started = true;
    }
  }
  return text;
}

}  // namespace

uint16_t read_u16(std::span<const uint8_t> in, std::size_t at) {
  return static_cast<uint16_t>(in[at] << 8 | in[at + 1]);
}

uint32_t read_u32(std::span<const uint8_t> in, std::size_t at) {
  return uint32_t{in[at]} << 24 | uint32_t{in[at + 1]} << 16 | uint32_t{in[at + 2]} << 8 | in[at + 3];
}

void append_u16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void append_u32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

Result<Parse> parse_operation(std::span<const uint8_t> in, OperationRequest& request, std::size_t& consumed) {
  if (in.size() < kOpHeaderSize) return Parse::NeedMore;
  const uint16_t version = read_u16(in, 0);
  if (version != kProtocolVersion) {
    return Status::failure("USB/IP version " + hex(version) + ", not " + hex(kProtocolVersion));
  }
  request = {};
  request.code = read_u16(in, 2);
  switch (request.code) {
    case kOpRequestDeviceList:
      consumed = kOpHeaderSize;
      return Parse::Done;
    case kOpRequestImport: {
      if (in.size() < kOpHeaderSize + kBusIdSize) return Parse::NeedMore;
      const auto field = in.subspan(kOpHeaderSize, kBusIdSize);
      const auto end = std::find(field.begin(), field.end(), uint8_t{0});
      if (end == field.end()) {
        return Status::failure("a bus ID that fills its field with no end");
      }
      request.busid.assign(field.begin(), end);
      consumed = kOpHeaderSize + kBusIdSize;
      return Parse::Done;
    }
    default:
      return Status::failure("the unknown operation " + hex(request.code));
  }
}

void append_device_list(std::vector<uint8_t>& out, const std::vector<ExportedDevice>& devices) {
  append_op_header(out, kOpReplyDeviceList, kOpOk);
  append_u32(out, static_cast<uint32_t>(devices.size()));
  for (const ExportedDevice& d : devices) {
    append_device(out, d);
    for (const InterfaceClass& i : d.interfaces) {
      out.push_back(i.interface_class);
      out.push_back(i.subclass);
      out.push_back(i.protocol);
      out.push_back(0);  // padding
    }
  }
}

void append_import_reply(std::vector<uint8_t>& out, uint32_t status, const ExportedDevice& device) {
  append_op_header(out, kOpReplyImport, status);
  if (status == kOpOk) append_device(out, device);
}

void append_device_list_request(std::vector<uint8_t>& out) { append_op_header(out, kOpRequestDeviceList, 0); }

void append_import_request(std::vector<uint8_t>& out, const std::string& busid) {
  append_op_header(out, kOpRequestImport, 0);
  append_text(out, busid, kBusIdSize);
}

Result<Parse> parse_urb_command(std::span<const uint8_t> in, UrbCommand& command, std::size_t& consumed) {
  if (in.size() < kUrbHeaderSize) return Parse::NeedMore;
  UrbCommand c;
  c.command = read_u32(in, 0);
  c.seqnum = read_u32(in, 4);
  c.devid = read_u32(in, 8);
  c.direction = read_u32(in, 12);
  c.endpoint = read_u32(in, 16);
  switch (c.command) {
    case kCmdSubmit: {
      c.transfer_flags = read_u32(in, 20);
      c.transfer_length = read_u32(in, 24);
      const uint32_t packets = read_u32(in, 32);
      c.interval = read_u32(in, 36);
      std::copy_n(in.begin() + 40, c.setup.size(), c.setup.begin());
      if (c.direction != kDirectionOut && c.direction != kDirectionIn) {
        return Status::failure("a submit with the direction " + hex(c.direction));
      }
      if (c.endpoint > 15) {
        return Status::failure("a submit to the endpoint " + hex(c.endpoint));
      }
      if (c.transfer_length > kMaxTransferLength) {
        return Status::failure("a submit of " + std::to_string(c.transfer_length) + " bytes, more than the " +
              std::to_string(kMaxTransferLength) + " of a control transfer");
      }
      if (packets != 0 && packets != kNoIsoPackets) {
        return Status::failure("an isochronous submit (" + std::to_string(packets) + " packets) to a device with no such endpoint");
      }
      const std::size_t size = kUrbHeaderSize + (c.direction == kDirectionOut ? c.transfer_length : 0);
      if (in.size() < size) return Parse::NeedMore;
      c.data.assign(in.begin() + kUrbHeaderSize, in.begin() + static_cast<std::ptrdiff_t>(size));
      consumed = size;
      break;
    }
    case kCmdUnlink:
      c.unlink_seqnum = read_u32(in, 20);
      consumed = kUrbHeaderSize;
      break;
    default:
      return Status::failure("the unknown command " + hex(c.command));
  }
  command = std::move(c);
  return Parse::Done;
}

void append_ret_submit(std::vector<uint8_t>& out, uint32_t seqnum, int32_t status, uint32_t actual_length,
                       std::span<const uint8_t> data) {
  // The answer's devid, direction and endpoint are 0: the host finds its
  // URB by the sequence number.
  append_urb_header(out, kRetSubmit, seqnum, 0, 0, 0);
  append_u32(out, static_cast<uint32_t>(status));
  append_u32(out, actual_length);
  append_u32(out, 0);  // start frame
  append_u32(out, 0);  // number of packets
  append_u32(out, 0);  // error count
  out.insert(out.end(), 8, uint8_t{0});
  out.insert(out.end(), data.begin(), data.end());
}

void append_ret_unlink(std::vector<uint8_t>& out, uint32_t seqnum, int32_t status) {
  append_urb_header(out, kRetUnlink, seqnum, 0, 0, 0);
  append_u32(out, static_cast<uint32_t>(status));
  out.insert(out.end(), 24, uint8_t{0});
}

void append_cmd_submit(std::vector<uint8_t>& out, const UrbCommand& c) {
  append_urb_header(out, kCmdSubmit, c.seqnum, c.devid, c.direction, c.endpoint);
  append_u32(out, c.transfer_flags);
  append_u32(out, c.transfer_length);
  append_u32(out, 0);  // start frame
  append_u32(out, 0);  // number of packets
  append_u32(out, c.interval);
  out.insert(out.end(), c.setup.begin(), c.setup.end());
  if (c.direction == kDirectionOut) out.insert(out.end(), c.data.begin(), c.data.end());
}

void append_cmd_unlink(std::vector<uint8_t>& out, uint32_t seqnum, uint32_t devid, uint32_t unlink_seqnum) {
  append_urb_header(out, kCmdUnlink, seqnum, devid, 0, 0);
  append_u32(out, unlink_seqnum);
  out.insert(out.end(), 24, uint8_t{0});
}

}  // namespace updater::usbip
