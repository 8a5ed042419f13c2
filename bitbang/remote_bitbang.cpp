/*
 * Turns the client's command bytes into pin bytes, always holding the newest one back in
 * `unsent_`. The next pin change sends the held byte, while a read turns it into a sample instead.
 * Reads are only counted as they come; input_drained() flushes the stream and collects that many
 * answers.
 */
#include "bitbang/remote_bitbang.h"

#include <cstdio>

namespace updater {

// Later commands touch only TCK, TMS, TDI and the LED, so clearing the shift bit here keeps it
// clear in every pin byte sent.
RemoteBitbang::RemoteBitbang(PinStream& pins, uint8_t pin_byte)
    : pins_(pins), pin_byte_(static_cast<uint8_t>(pin_byte & ~pin_bits::kShiftCommand)) {}

RemoteBitbang::State RemoteBitbang::feed(std::span<const uint8_t> bytes) {
  for (const uint8_t c : bytes) {
    if (state_ != State::Open) break;
    command(c);
  }
  return state_;
}

void RemoteBitbang::command(uint8_t c) {
  using namespace pin_bits;
  if (c >= '0' && c <= '7') {
    const int v = c - '0';
    // With 0x08 held (LED off), '5' sets TCK and TDI and clears TMS: 0x19.
    uint8_t b = static_cast<uint8_t>(pin_byte_ & ~(kTck | kTms | kTdi));
    if (v & 4) b |= kTck;
    if (v & 2) b |= kTms;
    if (v & 1) b |= kTdi;
    set_pins(b);
    return;
  }
  switch (c) {
    case 'R':
      read();
      return;
    case 'B':
      set_pins(static_cast<uint8_t>(pin_byte_ & ~kLedOff));
      return;
    case 'b':
      set_pins(static_cast<uint8_t>(pin_byte_ | kLedOff));
      return;
    case 'r':
    case 's':
    case 't':
    case 'u':
    case '\n':
    case '\r':
      return;
    case 'Q':
      state_ = State::Quit;
      return;
    default:
      state_ = State::Refused;
      refused_byte_ = c;
      return;
  }
}

void RemoteBitbang::set_pins(uint8_t pin_byte) {
  if (unsent_) pins_.write(*unsent_);
  pin_byte_ = pin_byte;
  unsent_ = pin_byte;
}

void RemoteBitbang::read() {
  // The sample comes with the last pin byte when that one is not sent yet;
  // a read right after another one applies the same pin byte again.
  pins_.sample(pin_byte_);
  unsent_.reset();
  ++unanswered_;
  ++reads_;
}

std::string RemoteBitbang::input_drained() {
  // The held byte must go out before the flush, or the last pin change would wait for the next
  // command.
  if (unsent_) pins_.write(*unsent_);
  unsent_.reset();
  pins_.flush();
  std::string answers;
  answers.reserve(unanswered_);
  for (; unanswered_ > 0; --unanswered_) answers += pins_.take_tdo() ? '1' : '0';
  return answers;
}

std::string describe_client_byte(uint8_t b) {
  char text[16];
  if (b >= 0x20 && b < 0x7F)
    std::snprintf(text, sizeof text, "0x%02X ('%c')", b, b);
  else
    std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

}  // namespace updater
