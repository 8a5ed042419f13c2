#pragma once
// The host side of USB/IP for the tests: URB commands built and answers
// read back, in memory (against a UrbSession) or over a socket (against
// the server).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/tcp_listener.h"
#include "usbip/usbip_protocol.h"
#include "usbip/virtual_programmer.h"

namespace updater::usbip::testing {

struct Answer {
  uint32_t command = 0;  // kRetSubmit or kRetUnlink
  uint32_t seqnum = 0;
  int32_t status = 0;
  std::vector<uint8_t> data;  // what an IN transfer brought
};

// The setup packets the tests send.
SetupPacket setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length);
SetupPacket get_descriptor(uint8_t type, uint8_t index, uint16_t length, uint8_t recipient = 0);
// HID SET_REPORT Output of one 64-byte request, GET_REPORT Input of 63 bytes.
SetupPacket set_report();
SetupPacket get_report(uint16_t length = 63);
std::vector<uint8_t> request(std::initializer_list<uint8_t> payload);

// A control URB command for `devid`.
UrbCommand control_command(uint32_t seqnum, uint32_t devid, const SetupPacket& setup,
                           std::vector<uint8_t> data_out = {});
UrbCommand interrupt_in_command(uint32_t seqnum, uint32_t devid);

// The answers at the start of `bytes`, which are erased; a partial one
// stays. An answer to an IN transfer (its seqnum in `in`) carries the data.
std::vector<Answer> take_answers(std::vector<uint8_t>& bytes, const std::set<uint32_t>& in);

// A host over a connected socket (blocking reads with a time-out).
class SocketHost {
 public:
  explicit SocketHost(platform::Socket socket) : socket_(std::move(socket)) {}
  // Connects to 127.0.0.1:port.
  static std::optional<SocketHost> connect(uint16_t port);

  bool send(const std::vector<uint8_t>& bytes);
  // Exactly `n` bytes; fewer when the server closed or kept quiet too long.
  std::vector<uint8_t> receive(std::size_t n);
  // The next answer; nullopt when the connection closed first.
  std::optional<Answer> answer();
  // True once the server has closed the connection.
  bool closed_by_server();
  // Sends a command, remembering its direction for its answer.
  bool submit(const UrbCommand& command);
  // A control transfer, answered; seqnums count up from 1.
  std::optional<Answer> control(const SetupPacket& setup, std::vector<uint8_t> data_out = {});
  uint32_t next_seqnum() { return ++seqnum_; }
  uint32_t devid = 0x10002;
  platform::Socket& socket() { return socket_; }

 private:
  platform::Socket socket_;
  uint32_t seqnum_ = 0;
  std::set<uint32_t> in_;  // the IN transfers sent
};

}  // namespace updater::usbip::testing
