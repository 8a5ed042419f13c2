/*
 * Builds URB commands for the tests and cuts the bytes that come back into answers. Whether data
 * follows a return header depends on the direction of the transfer, so submit() notes the seqnum
 * of each IN command in in_ and take_answers() looks it up there. Over a socket, control() runs
 * submit() and then answer(), which reads a header, then its data, and leaves the parsing to
 * take_answers().
 */
#include "usb_host.h"

#include <sys/socket.h>

namespace updater::usbip::testing {

namespace {
// Limits one wait, not a whole receive(): the time starts again after each part that arrives.
constexpr int kReadMilliseconds = 20000;
}

SetupPacket setup(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
  return SetupPacket{type, request, value, index, length};
}

// The descriptor type goes in the high byte of the value: type 0x22, index 0, recipient 1 gives
// request type 0x81 and value 0x2200.
SetupPacket get_descriptor(uint8_t type, uint8_t index, uint16_t length, uint8_t recipient) {
  return setup(static_cast<uint8_t>(0x80 | recipient), 6, static_cast<uint16_t>(type << 8 | index), 0, length);
}

// Value 0x0201 is report type 2 (output) with ID 1; the length matches what request() builds.
SetupPacket set_report() { return setup(0x21, 0x09, 0x0201, 0, 64); }
SetupPacket get_report(uint16_t length) { return setup(0xA1, 0x01, 0x0102, 0, length); }

// The ID byte 1, the payload, then zeros up to 64 bytes. The payload may have at most 63 bytes, as
// the copy checks no bound.
std::vector<uint8_t> request(std::initializer_list<uint8_t> payload) {
  std::vector<uint8_t> r(64, 0);
  r[0] = 1;
  std::copy(payload.begin(), payload.end(), r.begin() + 1);
  return r;
}

UrbCommand control_command(uint32_t seqnum, uint32_t devid, const SetupPacket& s, std::vector<uint8_t> data_out) {
  UrbCommand c;
  c.command = kCmdSubmit;
  c.seqnum = seqnum;
  c.devid = devid;
  c.direction = s.device_to_host() ? kDirectionIn : kDirectionOut;
  c.endpoint = 0;
  // An OUT length comes from the data itself, not from the setup packet, so a test can make the
  // two disagree. It is read before data_out is moved away.
  c.transfer_length = s.device_to_host() ? s.length : static_cast<uint32_t>(data_out.size());
  c.setup = s.bytes();
  c.data = std::move(data_out);
  return c;
}

UrbCommand interrupt_in_command(uint32_t seqnum, uint32_t devid) {
  UrbCommand c;
  c.command = kCmdSubmit;
  c.seqnum = seqnum;
  c.devid = devid;
  c.direction = kDirectionIn;
  c.endpoint = 1;
  c.transfer_length = 64;
  return c;
}

std::vector<Answer> take_answers(std::vector<uint8_t>& bytes, const std::set<uint32_t>& in) {
  std::vector<Answer> answers;
  std::size_t at = 0;
  while (bytes.size() - at >= kUrbHeaderSize) {
    const std::span<const uint8_t> wire = std::span(bytes).subspan(at);
    Answer a;
    a.command = read_u32(wire, 0);
    a.seqnum = read_u32(wire, 4);
    a.status = static_cast<int32_t>(read_u32(wire, 20));
    std::size_t size = kUrbHeaderSize;
    if (a.command == kRetSubmit && in.count(a.seqnum)) {
      const uint32_t length = read_u32(wire, 24);
      size += length;
      // Leaves `at` on the header, so a later call with more bytes parses this answer from its
      // start.
      if (wire.size() < size) break;
      a.data.assign(wire.begin() + kUrbHeaderSize, wire.begin() + static_cast<std::ptrdiff_t>(size));
    }
    answers.push_back(std::move(a));
    at += size;
  }
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return answers;
}

std::optional<SocketHost> SocketHost::connect(uint16_t port) {
  platform::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!s || ::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  return SocketHost(std::move(s));
}

bool SocketHost::send(const std::vector<uint8_t>& bytes) {
  return platform::send_bytes(socket_.fd(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
         static_cast<long>(bytes.size());
}

std::vector<uint8_t> SocketHost::receive(std::size_t n) {
  std::vector<uint8_t> got;
  uint8_t buffer[4096];
  while (got.size() < n) {
    pollfd fd{socket_.fd(), POLLIN, 0};
    if (platform::poll_sockets(&fd, 1, kReadMilliseconds) <= 0) break;
    // Asking for no more than is missing keeps the next answer's bytes in the socket.
    const long r = platform::receive_bytes(socket_.fd(), buffer, std::min(sizeof buffer, n - got.size()));
    if (r <= 0) break;
    got.insert(got.end(), buffer, buffer + r);
  }
  return got;
}

std::optional<Answer> SocketHost::answer() {
  std::vector<uint8_t> bytes = receive(kUrbHeaderSize);
  if (bytes.size() < kUrbHeaderSize) return std::nullopt;
  if (read_u32(bytes, 0) == kRetSubmit && in_.count(read_u32(bytes, 4))) {
    const std::vector<uint8_t> data = receive(read_u32(bytes, 24));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  // If the data came short, take_answers() finds no whole answer and the result is nullopt.
  std::vector<Answer> answers = take_answers(bytes, in_);
  if (answers.size() != 1) return std::nullopt;
  return answers.front();
}

// A readable socket may hold data instead of the end of the stream; that gives false and uses up
// one byte, so read the expected answers first.
bool SocketHost::closed_by_server() {
  pollfd fd{socket_.fd(), POLLIN, 0};
  if (platform::poll_sockets(&fd, 1, kReadMilliseconds) <= 0) return false;
  uint8_t c;
  return platform::receive_bytes(socket_.fd(), &c, 1) <= 0;
}

bool SocketHost::submit(const UrbCommand& command) {
  if (command.direction == kDirectionIn) in_.insert(command.seqnum);
  std::vector<uint8_t> wire;
  append_cmd_submit(wire, command);
  return send(wire);
}

std::optional<Answer> SocketHost::control(const SetupPacket& s, std::vector<uint8_t> data_out) {
  // answer() takes whatever comes next without comparing seqnums, so earlier answers must have
  // been read.
  if (!submit(control_command(next_seqnum(), devid, s, std::move(data_out)))) return std::nullopt;
  return answer();
}

}  // namespace updater::usbip::testing
