#pragma once
// The remote_bitbang protocol as OpenOCD speaks it, on the programmer's pin
// byte, without any socket: bytes from the client go in, the answers to its
// reads come out, and a PinStream carries the pin bytes.
//
// Commands, one byte each:
//   '0'..'7'  set TCK, TMS and TDI at once (value = TCK*4 + TMS*2 + TDI)
//   'R'       read TDO: answered '0' or '1'
//   'B', 'b'  blue LED on, off
//   'r'..'u'  reset lines: the programmer has none, so they are accepted and
//             ignored
//   'Q'       the client quits; nothing after it is read
//   '\n', '\r' ignored (clients may send them)
// Any other byte is refused: the protocol stops there, and the server closes
// the connection saying which byte it was. Such a byte means the peer is not
// a remote_bitbang client, and guessing what it meant would drive the pins
// blindly.
//
// Reads are answered when the client has sent all it has for now
// (`input_drained`): a client sends a run of commands and reads, then waits
// for the answers, so the reads of one run share one flush of the pin stream.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace updater {

// The programmer's pin byte: TCK bit 0, TMS bit 1, LED bit 3 (lit at 0),
// TDI bit 4; bit 7 must stay clear (it would start a hardware shift).
namespace pin_bits {
inline constexpr uint8_t kTck = 0x01;
inline constexpr uint8_t kTms = 0x02;
inline constexpr uint8_t kLedOff = 0x08;
inline constexpr uint8_t kTdi = 0x10;
inline constexpr uint8_t kShiftCommand = 0x80;
}  // namespace pin_bits

// Where the pin bytes go, in order.
class PinStream {
 public:
  virtual ~PinStream() = default;
  // Applies `pin_byte`, possibly later, together with the bytes after it.
  virtual void write(uint8_t pin_byte) = 0;
  // Applies `pin_byte` and samples TDO right after it.
  virtual void sample(uint8_t pin_byte) = 0;
  // Every byte written so far reaches the pins, and every sample is known.
  virtual void flush() = 0;
  // The oldest sample not taken yet, after a flush.
  virtual bool take_tdo() = 0;
};

class RemoteBitbang {
 public:
  enum class State {
    Open,     // more commands may come
    Quit,     // the client sent 'Q'
    Refused,  // the client sent a byte that is no command
  };

  // `pin_byte` is the pin byte the programmer holds now; the client's
  // commands change its TCK, TMS, TDI and LED bits and keep the others.
  RemoteBitbang(PinStream& pins, uint8_t pin_byte);

  // Takes the next bytes from the client, up to a 'Q' or a refused byte;
  // bytes after either are not looked at.
  State feed(std::span<const uint8_t> bytes);
  // The client has sent nothing more for now: every pin change reaches the
  // pins, and the reads since the last call are answered, '0' or '1' each,
  // in order.
  std::string input_drained();

  State state() const { return state_; }
  // The byte that was refused, once state() is Refused.
  uint8_t refused_byte() const { return refused_byte_; }
  uint8_t pin_byte() const { return pin_byte_; }
  uint64_t reads() const { return reads_; }

 private:
  void command(uint8_t c);
  void set_pins(uint8_t pin_byte);
  void read();

  PinStream& pins_;
  uint8_t pin_byte_;
  // The last pin byte, not yet handed to the stream: a read that follows
  // takes its sample from it instead of repeating it.
  std::optional<uint8_t> unsent_;
  std::size_t unanswered_ = 0;
  uint64_t reads_ = 0;
  State state_ = State::Open;
  uint8_t refused_byte_ = 0;
};

// "0x41 ('A')", "0x00" for a byte the client sent.
std::string describe_client_byte(uint8_t b);

}  // namespace updater
