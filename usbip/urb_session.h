#pragma once
// One imported device's URB stream: the commands a host sends (any part of
// one at a time, as they come off the socket) and the answers it gets.
//
// - A control transfer goes to the device and is answered at once, except
//   one the board does not answer (stall_after=N): that one is held.
// - The interrupt IN URB a HID driver keeps pending is held too: the device
//   has nothing to send on it.
// - Every unlink is answered: a held URB is dropped and its unlink answered
//   with -ECONNRESET, so the host's own time-out ends a request the board
//   holds back; an unlink of a URB already answered gets status 0.
// - Once the device leaves the bus, nothing more is taken.
// - A stream that is not USB/IP, a command for another device, or more held
//   URBs than a host keeps is refused; the server then ends the connection.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "usbip/usbip_protocol.h"
#include "usbip/virtual_programmer.h"

namespace updater::usbip {

class UrbSession {
 public:
  // More URBs than a host keeps waiting on this device.
  static constexpr std::size_t kMaxHeld = 64;

  UrbSession(VirtualProgrammer& device, uint32_t devid) : device_(device), devid_(devid) {}

  // Takes what came in from the host and answers what it can.
  void receive(std::span<const uint8_t> bytes);
  // The answers not sent yet; the caller erases what it sent.
  std::vector<uint8_t>& output() { return output_; }

  bool refused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  // The device left the bus after the answer that made it leave.
  bool device_left() const { return device_left_; }
  std::size_t held() const { return held_.size(); }
  uint64_t commands() const { return commands_; }

 private:
  void handle(const UrbCommand& command);
  void submit(const UrbCommand& command);
  void control(const UrbCommand& command);
  void hold(uint32_t seqnum);
  void unlink(const UrbCommand& command);
  void refuse(std::string why) { refusal_ = std::move(why); }

  VirtualProgrammer& device_;
  uint32_t devid_;
  std::vector<uint8_t> input_;
  std::vector<uint8_t> output_;
  std::vector<uint32_t> held_;  // sequence numbers of the URBs held
  std::string refusal_;
  bool device_left_ = false;
  uint64_t commands_ = 0;
};

}  // namespace updater::usbip
