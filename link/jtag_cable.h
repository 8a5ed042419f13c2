#pragma once
// The JTAG cable: the one owner of the programmer's pin byte (`lastval`) and
// of its bit layout, with the operations every part of the program drives
// the JTAG pins with, carried by the programmer link's requests and batch.
//
// The pin byte starts at 0x7F: bit 0 TCK, bit 1 TMS, bit 3 the blue LED
// (lit at 0), bit 4 TDI; TDO comes back in bit 0 of a sample. The window's
// pin operations carry bits 2, 5 and 6 as they are; the JTAG port's clocks
// keep bits 2, 3 and 5 and clear bits 6 and 7.
//
// Where a sample of TDO comes from, decided here only:
// - standard mode: what is batched goes out first, then the pin byte and
//   its reply are one exchange of their own (18 01 b);
// - fast mode: the pin byte joins the batch as a sample point, and its
//   sample arrives with the batch's reply.
// A sample is there once the cable is synced (`sync`, `flush`; standard
// mode has it at once): `take_tdo` takes the samples in the order they were
// asked for, and a place handed to `sample_tdo` is filled then.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/programmer_link.h"
#include "platform/result.h"

namespace updater {

class JtagCable {
 public:
  // The pin byte's bits.
  static constexpr uint8_t kTck = 0x01;
  static constexpr uint8_t kTms = 0x02;
  static constexpr uint8_t kLed = 0x08;  // the blue LED, lit at 0
  static constexpr uint8_t kTdi = 0x10;
  static constexpr uint8_t kInitialPins = 0x7F;

  explicit JtagCable(ProgrammerLink& link) : link_(link) {}
  JtagCable(const JtagCable&) = delete;
  JtagCable& operator=(const JtagCable&) = delete;

  // The link the cable's requests go through.
  ProgrammerLink& link() { return link_; }
  const ProgrammerLink& link() const { return link_; }

  // The host's copy of the pin byte: what was last sent, or is about to be.
  uint8_t pins() const { return lastval; }
  // The pin byte lights the blue LED.
  bool led_lit() const { return (lastval & kLed) == 0; }

  // ---- the window's pin operations ---------------------------------------------
  // Sets a level in the pin byte; TCK and the LED send the whole byte, TMS
  // and TDI wait for the next request that carries it.
  void set_tck(int v);
  void set_tms(int v);
  void set_tdi(int v);
  void set_led(int v);
  // Sends the pin byte as it stands.
  void send_pins();
  // `n` pulses of TCK, low then high, one request each; the pin byte itself
  // keeps its TCK bit.
  void tck_pulse(int n);
  // set_tms(v), then one pulse.
  void tms_step(int v);
  // TDO now: 0 or 1.
  int get_tdo();
  // Shifts `n` bits of `value` (bits above 31 are 0), least significant
  // first, one pulse each; with `exit` the last one has TMS high.
  void shift_bits(uint32_t value, int n, bool exit);
  // As shift_bits, sampling TDO after each pulse: the first bit read ends
  // up highest.
  uint32_t shift_capture_bits(uint32_t value, int n, bool exit);

  // ---- the requests they are made of ---------------------------------------------
  // 18 01 b, what is batched first (fast mode: b joins the batch).
  void wr_byte(uint8_t b);
  // 18 01 b and its reply: the input pins (TDO in bit 0).
  uint8_t rw_byte(uint8_t b);
  // 18 02 a b (fast mode: both join the batch).
  void write_byte2(uint8_t a, uint8_t b);

  // ---- the JTAG port's clocks -------------------------------------------------------
  // A change of TMS alone: it waits in the pin byte for the next clock.
  void hold_tms(bool tms);
  // TCK goes low with these TMS and TDI levels, which costs nothing; when
  // `rising` the rising edge follows: TCK low, then high, both batched.
  void tck_edge(bool tms, bool tdi, bool rising);
  // TCK low, batched, and TDO sampled there: `place` gets `if_high` or
  // `if_low` once the sample is there.
  void sample_tdo(uint8_t* place, uint8_t if_high, uint8_t if_low);
  // Drops what is batched and every place not filled yet.
  void discard();

  // ---- whole pin bytes, as a remote-bitbang client sends them --------------------
  // The pin byte becomes `pin_byte`, batched.
  void write(uint8_t pin_byte);
  // The pin byte becomes `pin_byte`, and TDO is sampled there.
  void sample(uint8_t pin_byte);
  // The oldest sample not taken yet: TDO high (false when it never came).
  bool take_tdo();

  // One pulse with TMS and TDI as they are, TDO sampled with TCK high
  // (after the rising edge, where a flash's next bit is out).
  void pulse_sampled();

  // ---- syncing ------------------------------------------------------------------------
  // The caller is about to use the samples asked for so far, or to wait:
  // in fast mode the batch goes out now. Fills the places waiting.
  void sync();
  // What is batched goes out, in either mode; then as sync.
  void flush();

  // ---- the programmer's hardware shifts --------------------------------------------
  // Eight bits most significant first with TMS low (18 02 C1 b); the byte
  // read. What is batched goes first.
  uint8_t shift_byte(uint8_t b);
  // The 24 bits of `v`, most significant first (18 04 C3 ...).
  void shift24(uint32_t v);
  // 16 words of an AAI chain from 32 bytes (18 00 ...); false when the
  // request failed.
  bool write_block32(std::span<const uint8_t, 32> data);

 private:
  // A sample on the pin byte `b` (the rule above).
  void sample_after_batch(uint8_t b);
  void fill_places();
  friend Status fast_mode_self_check(JtagCable& cable);

  ProgrammerLink& link_;
  uint8_t lastval = kInitialPins;
  struct Place {
    uint8_t* at;
    uint8_t if_high;
    uint8_t if_low;
  };
  std::vector<Place> places_;  // waiting for their samples (fast mode)
};

// The JTAG IDCODE read of "Read JTAG ID Code" (83 requests, 32 reply fetches).
uint32_t read_jtag_idcode(JtagCable& cable);

// Success when `idcode` can have come from a JTAG device; otherwise the
// cause: every IDCODE ends in a 1 bit, so a TDO line that stays low reads as
// all zeros, one that stays high as all ones, and a device in BYPASS starts
// with a 0. "no JTAG device answered (IDCODE 00000000: TDO stays low)".
Status idcode_answered(uint32_t idcode);

// The check run before fast mode is used on a programmer, in fast mode,
// in 4 requests and 3 replies: the IDCODE read, and a 32-bit pattern
// shifted through the IDCODE register whose way out fills every sample
// slot of a reply. Fast mode is usable when the IDCODE is plausible (bit 0
// set, not all ones) and the pattern comes back whole. Leaves the link in
// standard mode; a failure says why fast mode is not usable.
Status fast_mode_self_check(JtagCable& cable);

}  // namespace updater
