#pragma once
// The USB/IP protocol on the device's side, as Linux's vhci-hcd and the
// usbip tools speak it: the operations before a device is imported
// (OP_REQ_DEVLIST, OP_REQ_IMPORT and their replies), then the URB commands
// (USBIP_CMD_SUBMIT, USBIP_CMD_UNLINK) and their answers (USBIP_RET_SUBMIT,
// USBIP_RET_UNLINK). Every number on the wire is big-endian.
//
// Everything a peer sends is checked before it is used: a header whose
// command is unknown, a transfer longer than this device ever moves, or
// isochronous packets (the device has no such endpoint) make the parser
// refuse the stream, and the server ends that connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::usbip {

inline constexpr uint16_t kProtocolVersion = 0x0111;
inline constexpr uint16_t kDefaultPort = 3240;

inline constexpr uint16_t kOpRequestDeviceList = 0x8005;
inline constexpr uint16_t kOpReplyDeviceList = 0x0005;
inline constexpr uint16_t kOpRequestImport = 0x8003;
inline constexpr uint16_t kOpReplyImport = 0x0003;

// The status of an operation's reply.
inline constexpr uint32_t kOpOk = 0x00;
inline constexpr uint32_t kOpDeviceBusy = 0x02;
inline constexpr uint32_t kOpNoDevice = 0x04;

inline constexpr uint32_t kCmdSubmit = 1;
inline constexpr uint32_t kCmdUnlink = 2;
inline constexpr uint32_t kRetSubmit = 3;
inline constexpr uint32_t kRetUnlink = 4;

inline constexpr uint32_t kDirectionOut = 0;
inline constexpr uint32_t kDirectionIn = 1;

// URB status values are Linux error numbers, negated.
inline constexpr int32_t kStatusOk = 0;
inline constexpr int32_t kStatusStall = -32;     // -EPIPE: the endpoint stalled
inline constexpr int32_t kStatusUnlinked = -104;  // -ECONNRESET: unlinked before it completed

// The speed field of a device (Linux's enum usb_device_speed).
inline constexpr uint32_t kSpeedFull = 2;

inline constexpr std::size_t kOpHeaderSize = 8;
inline constexpr std::size_t kBusIdSize = 32;
inline constexpr std::size_t kPathSize = 256;
inline constexpr std::size_t kUrbHeaderSize = 48;
// The longest transfer accepted: a control transfer's wLength is 16 bits.
inline constexpr uint32_t kMaxTransferLength = 0xFFFF;

struct InterfaceClass {
  uint8_t interface_class = 0, subclass = 0, protocol = 0;
};

// A device as OP_REP_DEVLIST and OP_REP_IMPORT describe it.
struct ExportedDevice {
  std::string path;   // a sysfs-like path, for listings only
  std::string busid;  // "1-1": what a client imports
  uint32_t busnum = 0, devnum = 0, speed = kSpeedFull;
  uint16_t vendor_id = 0, product_id = 0, bcd_device = 0;
  uint8_t device_class = 0, device_subclass = 0, device_protocol = 0;
  uint8_t configuration_value = 0, configurations = 1;
  std::vector<InterfaceClass> interfaces;
  // The devid of its URB commands.
  uint32_t devid() const { return busnum << 16 | devnum; }
};

// What a parser made of the bytes so far; a failure is bytes that are
// not the protocol, with what was wrong.
enum class Parse {
  NeedMore,  // the bytes so far are the start of a message
  Done,      // one message read; `consumed` says how many bytes it took
};

// ---- before import -------------------------------------------------------------------

struct OperationRequest {
  uint16_t code = 0;
  std::string busid;  // OP_REQ_IMPORT only
};

// One operation request from the start of `in`.
Result<Parse> parse_operation(std::span<const uint8_t> in, OperationRequest& request, std::size_t& consumed);

void append_device_list(std::vector<uint8_t>& out, const std::vector<ExportedDevice>& devices);
// With kOpOk the device follows; any other status ends the reply.
void append_import_reply(std::vector<uint8_t>& out, uint32_t status, const ExportedDevice& device);

// The requests a client sends, for tests and the client side of a tool.
void append_device_list_request(std::vector<uint8_t>& out);
void append_import_request(std::vector<uint8_t>& out, const std::string& busid);

// ---- URBs ----------------------------------------------------------------------------

struct UrbCommand {
  uint32_t command = 0;  // kCmdSubmit or kCmdUnlink
  uint32_t seqnum = 0;
  uint32_t devid = 0;
  uint32_t direction = 0;
  uint32_t endpoint = 0;
  // CMD_SUBMIT
  uint32_t transfer_flags = 0;
  uint32_t transfer_length = 0;
  uint32_t interval = 0;
  std::array<uint8_t, 8> setup{};
  std::vector<uint8_t> data;  // the OUT data, transfer_length bytes
  // CMD_UNLINK
  uint32_t unlink_seqnum = 0;
};

// One URB command from the start of `in`.
Result<Parse> parse_urb_command(std::span<const uint8_t> in, UrbCommand& command, std::size_t& consumed);

// RET_SUBMIT for `seqnum`: `data` is what an IN transfer brought (empty for
// OUT), `actual_length` what moved either way.
void append_ret_submit(std::vector<uint8_t>& out, uint32_t seqnum, int32_t status, uint32_t actual_length,
                       std::span<const uint8_t> data);
void append_ret_unlink(std::vector<uint8_t>& out, uint32_t seqnum, int32_t status);

// What a host sends, for tests.
void append_cmd_submit(std::vector<uint8_t>& out, const UrbCommand& command);
void append_cmd_unlink(std::vector<uint8_t>& out, uint32_t seqnum, uint32_t devid, uint32_t unlink_seqnum);

// Big-endian numbers, for the parsers of both sides.
uint16_t read_u16(std::span<const uint8_t> in, std::size_t at);
uint32_t read_u32(std::span<const uint8_t> in, std::size_t at);
void append_u16(std::vector<uint8_t>& out, uint16_t value);
void append_u32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace updater::usbip
