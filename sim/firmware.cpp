// The programmer's normal firmware (JTAG programmer mode).
//
// Pin stream (0x18): the counted bytes are applied in order. A byte with bit
// 7 clear is a pin byte (bit 0 TCK, bit 1 TMS, bit 3 LED lit at 0, bit 4
// TDI); the input pins sampled after it land in reply payload[2+k], TDO in
// bit 0. A byte with bit 7 set starts a hardware shift: 0xC1 shifts the next
// byte, 0xC3 the next three, most significant bit first, one TCK pulse per
// bit with TMS low; the bits read on TDO go to reply payload[3] (0xC1). A
// count of 0 is the block write: the 32 data bytes are programmed into the
// serial flash behind the FPGA as 16 further AAI words, each with the same
// scan the host uses for one word. With reply_samples=first only the first
// pin byte's sample is filled in.
#include <algorithm>

#include "sim/board.h"

namespace updater::sim {

namespace {

constexpr uint8_t kCmdVersion = 0x11;
constexpr uint8_t kCmdPinStream = 0x18;
constexpr uint8_t kShiftByte = 0xC1;
constexpr uint8_t kShift24 = 0xC3;

class Pins {
 public:
  explicit Pins(Board& board) : board_(board), tap_(board.tap()), pins_(board.pins()) {}

  void apply(uint8_t pin_byte) {
    const bool tck = pin_byte & 0x01;
    pins_.tms = pin_byte & 0x02;
    pins_.led_off = pin_byte & 0x08;
    pins_.tdi = pin_byte & 0x10;
    set_tck(tck);
  }

  bool tdo() const { return board_.tdo(); }

  // One TCK pulse: low, then high.
  void pulse() {
    set_tck(false);
    set_tck(true);
  }

  void tms_step(bool tms) {
    pins_.tms = tms;
    pulse();
  }

  // Most significant bit first, TMS low; returns the bits read on TDO.
  uint8_t shift_byte(uint8_t out) {
    uint8_t in = 0;
    pins_.tms = false;
    for (int bit = 7; bit >= 0; --bit) {
      pins_.tdi = (out >> bit) & 1u;
      set_tck(false);
      in = static_cast<uint8_t>((in << 1) | (tdo() ? 1 : 0));
      set_tck(true);
    }
    return in;
  }

  // One AAI word, from Run-Test/Idle back to Run-Test/Idle.
  void aai_word(uint8_t b0, uint8_t b1) {
    tms_step(true);   // Select-DR-Scan
    tms_step(false);  // Capture-DR
    shift_byte(0x56);
    shift_byte(static_cast<uint8_t>(0x80 | (b0 >> 1)));
    shift_byte(static_cast<uint8_t>(((b0 << 7) | (b1 >> 1)) & 0xFF));
    pins_.tdi = b1 & 1u;
    tms_step(true);  // last bit, Exit1-DR
    tms_step(true);  // Update-DR
    tms_step(false); // Run-Test/Idle
  }

 private:
  void set_tck(bool level) {
    if (level && !pins_.tck) tap_.rising_edge(pins_.tms, pins_.tdi);
    if (!level && pins_.tck) tap_.falling_edge();
    pins_.tck = level;
  }

  const Board& board_;
  Tap& tap_;
  PinState& pins_;
};

}  // namespace

void run_firmware_request(Board& board, std::span<const uint8_t> report, std::array<uint8_t, 63>& reply) {
  // reply[0] is the report ID; payload[i] is reply[i + 1].
  auto payload_at = [&](std::size_t i) -> uint8_t* { return i + 1 < reply.size() ? &reply[i + 1] : nullptr; };
  auto req = [&](std::size_t i) -> uint8_t { return i + 1 < report.size() ? report[i + 1] : 0; };

  switch (req(0)) {
    case kCmdVersion:
      if (auto* p = payload_at(0)) *p = 1;
      if (auto* p = payload_at(1)) *p = board.firmware_version();
      break;

    case kCmdPinStream: {
      Pins pins(board);
      const std::size_t count = req(1);
      if (count == 0) {  // block write: 32 bytes, 16 AAI words
        for (std::size_t w = 0; w < 16; ++w) pins.aai_word(req(2 + 2 * w), req(3 + 2 * w));
        break;
      }
      std::size_t k = 0;
      while (k < count && k < 61) {
        const uint8_t b = req(2 + k);
        if (b == kShiftByte) {
          const uint8_t in = pins.shift_byte(req(3 + k));
          if (auto* p = payload_at(3)) *p = in;
          k += 2;
        } else if (b == kShift24) {
          for (std::size_t i = 1; i <= 3; ++i) pins.shift_byte(req(2 + k + i));
          k += 4;
        } else {
          pins.apply(b);
          if (k == 0 || board.replies_carry_every_sample())
            if (auto* p = payload_at(2 + k)) *p = pins.tdo() ? 1 : 0;
          ++k;
        }
      }
      break;
    }

    default:
      break;  // unknown commands are ignored
  }
}

}  // namespace updater::sim
