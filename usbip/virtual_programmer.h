#pragma once
// The simulated board as a USB device: one enumeration of it on the bus.
// A full-speed device with the board's vendor ID and product ID 0xBEEF
// (JTAG programmer mode) or 0xDEAD (firmware update mode), one
// configuration with one HID interface whose only endpoint is an interrupt
// IN endpoint, and a report descriptor with output report 1 (63 bytes) and
// input report 2 (62 bytes). The host sends each request with SET_REPORT
// Output and fetches each reply with GET_REPORT Input on the control pipe;
// both go to the board. What else a host asks while it enumerates the
// device (descriptors, SET_CONFIGURATION, SET_IDLE, the string languages)
// is answered as a real device answers it; requests it does not support
// stall.
//
// When the board leaves the bus (unplug_after=N, or the bootloader
// starting the firmware) this enumeration ends: `on_bus` turns false after
// the transfer that made it leave has been answered.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/hid.h"
#include "sim/board.h"
#include "usbip/usbip_protocol.h"

namespace updater::usbip {

struct SetupPacket {
  uint8_t request_type = 0;
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
  uint16_t length = 0;

  static SetupPacket from(const std::array<uint8_t, 8>& bytes);
  std::array<uint8_t, 8> bytes() const;
  bool device_to_host() const { return request_type & 0x80; }
};

struct TransferResult {
  enum class Status {
    Done,      // completed; `data` holds what an IN transfer brought
    Stall,     // the request is not supported, or the board refused it
    NoAnswer,  // the board stopped answering: the host's time-out ends it
  };
  Status status = Status::Done;
  std::vector<uint8_t> data;
};

class VirtualProgrammer {
 public:
  static constexpr uint8_t kInterruptInEndpoint = 0x81;
  static constexpr uint16_t kMaxPacketSize = 64;

  // The board's present enumeration; the board must be plugged in.
  explicit VirtualProgrammer(sim::Board& board);

  // One control transfer on endpoint 0: the setup packet and, for a
  // host-to-device request, its data.
  TransferResult control(const SetupPacket& setup, std::span<const uint8_t> data_out);

  // False once the board has left the bus since this enumeration began.
  bool on_bus() const;
  uint16_t product_id() const { return device_->info().product_id; }
  uint16_t vendor_id() const { return device_->info().vendor_id; }
  bool endpoint_halted() const { return halted_; }
  // What a USB/IP client is shown of it.
  ExportedDevice exported() const;

  std::vector<uint8_t> device_descriptor() const;
  std::vector<uint8_t> configuration_descriptor() const;
  static std::vector<uint8_t> report_descriptor();
  // Null-length when there is no such string.
  std::vector<uint8_t> string_descriptor(uint8_t index) const;

 private:
  TransferResult standard_request(const SetupPacket& setup);
  TransferResult class_request(const SetupPacket& setup, std::span<const uint8_t> data_out);
  TransferResult descriptor(const SetupPacket& setup) const;
  TransferResult set_report(const SetupPacket& setup, std::span<const uint8_t> data_out);
  TransferResult get_report(const SetupPacket& setup);

  sim::Board& board_;
  std::shared_ptr<platform::HidDevice> device_;  // the enumeration
  uint8_t configuration_ = 0;
  uint8_t idle_rate_ = 0;
  bool halted_ = false;
};

}  // namespace updater::usbip
