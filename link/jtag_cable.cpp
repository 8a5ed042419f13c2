#include "link/jtag_cable.h"

#include <cstdio>

namespace updater {

namespace {

uint8_t with_bit(uint8_t byte, uint8_t mask, int v) {
  return v ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

// What the JTAG port's clocks keep of the pin byte besides the levels they
// set: bits 2, 3 (the LED) and 5. They clear bits 6 and 7, so every pin
// byte they send has bit 7 clear.
constexpr uint8_t kKeptByClocks = 0x2C;

}  // namespace

// ---- the window's pin operations ----------------------------------------------------------

void JtagCable::set_tck(int v) {
  lastval = with_bit(lastval, kTck, v);
  wr_byte(lastval);
}

void JtagCable::set_tms(int v) { lastval = with_bit(lastval, kTms, v); }

void JtagCable::set_tdi(int v) { lastval = with_bit(lastval, kTdi, v); }

void JtagCable::set_led(int v) {
  lastval = with_bit(lastval, kLed, v);
  wr_byte(lastval);
}

void JtagCable::send_pins() { wr_byte(lastval); }

void JtagCable::tck_pulse(int n) {
  for (int i = 0; i < n; ++i)
    write_byte2(static_cast<uint8_t>(lastval & ~kTck), static_cast<uint8_t>(lastval | kTck));
}

void JtagCable::tms_step(int v) {
  set_tms(v);
  tck_pulse(1);
}

int JtagCable::get_tdo() { return rw_byte(lastval) & 1; }

void JtagCable::shift_bits(uint32_t value, int n, bool exit) {
  for (int i = 0; i < n; ++i) {
    set_tdi(i < 32 ? static_cast<int>((value >> i) & 1u) : 0);  // bits above 31 are 0
    if (exit && i == n - 1) set_tms(1);
    tck_pulse(1);
  }
}

uint32_t JtagCable::shift_capture_bits(uint32_t value, int n, bool exit) {
  // Nothing sent during the shift depends on a bit read in it, so the
  // samples are taken together at its end.
  for (int i = 0; i < n; ++i) {
    set_tdi(i < 32 ? static_cast<int>((value >> i) & 1u) : 0);  // bits above 31 are 0
    if (exit && i == n - 1) set_tms(1);
    tck_pulse(1);
    link_.sample_pin_byte(lastval);
  }
  link_.sync();
  uint32_t result = 0;
  for (int i = 0; i < n; ++i) result = (result << 1) | (link_.take_sample() & 1u);
  return result;
}

// ---- requests ------------------------------------------------------------------------------

void JtagCable::wr_byte(uint8_t b) { link_.wr_byte(b); }
uint8_t JtagCable::rw_byte(uint8_t b) { return link_.rw_byte(b); }
void JtagCable::write_byte2(uint8_t a, uint8_t b) { link_.write_byte2(a, b); }

// ---- the JTAG port's clocks ------------------------------------------------------------------

void JtagCable::hold_tms(bool tms) {
  lastval = static_cast<uint8_t>((lastval & (kKeptByClocks | kTck | kTdi)) | (tms ? kTms : 0));
}

void JtagCable::tck_edge(bool tms, bool tdi, bool rising) {
  lastval = static_cast<uint8_t>((lastval & kKeptByClocks) | (tms ? kTms : 0) | (tdi ? kTdi : 0));
  if (!rising) return;
  // A rising edge is two bytes: TCK low, then high, both with the new TMS
  // and TDI. In fast mode the link batches no TCK-low byte that is already
  // the last one there (a read's sample point).
  link_.queue_pin_byte(lastval);
  lastval |= kTck;
  link_.queue_pin_byte(lastval);
}

void JtagCable::sample_tdo(uint8_t* place, uint8_t if_high, uint8_t if_low) {
  lastval &= kKeptByClocks | kTms | kTdi;  // TCK low
  link_.queue_pin_byte(lastval);
  // Standard mode sends the batch, this byte with it, ahead of the sample's
  // own exchange. In fast mode the sample point is the byte just batched:
  // the link batches the same byte only once.
  sample_after_batch(lastval);
  places_.push_back({place, if_high, if_low});
  if (!link_.fast()) fill_places();
}

void JtagCable::discard() {
  link_.discard_pin_batch();
  places_.clear();
}

// ---- whole pin bytes -----------------------------------------------------------------------

// The pin byte follows the client, so that whatever drives the pins next
// starts from the levels the client left.
void JtagCable::write(uint8_t pin_byte) {
  lastval = pin_byte;
  link_.queue_pin_byte(pin_byte);
}

void JtagCable::sample(uint8_t pin_byte) {
  lastval = pin_byte;
  sample_after_batch(pin_byte);
}

bool JtagCable::take_tdo() { return (link_.take_sample() & 1) != 0; }

void JtagCable::pulse_sampled() {
  const uint8_t high = static_cast<uint8_t>(lastval | kTck);
  wr_byte(static_cast<uint8_t>(high & ~kTck));
  link_.sample_pin_byte(high);
}

void JtagCable::sample_after_batch(uint8_t b) {
  // In standard mode a sample is an exchange of its own, so the pin bytes
  // batched before it must reach the pins first. In fast mode it is one
  // more byte of the batch.
  if (!link_.fast()) link_.flush_pin_batch();
  link_.sample_pin_byte(b);
}

// ---- syncing ------------------------------------------------------------------------------

void JtagCable::fill_places() {
  for (const Place& place : places_) {
    const uint8_t answer = link_.take_sample();
    if (place.at) *place.at = (answer & 1) ? place.if_high : place.if_low;
  }
  places_.clear();
}

void JtagCable::sync() {
  link_.sync();
  fill_places();
}

void JtagCable::flush() {
  link_.flush_pin_batch();
  sync();
}

// ---- hardware shifts ---------------------------------------------------------------------------

uint8_t JtagCable::shift_byte(uint8_t b) { return link_.shift_byte(b); }
void JtagCable::shift24(uint32_t v) { link_.shift24(v); }
bool JtagCable::write_block32(std::span<const uint8_t, 32> data) { return link_.write_block32(data); }

// ---- IDCODE read and the fast link's self-check ---------------------------------------------

namespace {

void reset_tap(JtagCable& cable) {
  cable.set_tck(1);
  cable.set_tms(1);
  cable.tck_pulse(5);  // Test-Logic-Reset: the data register is the IDCODE
}

void enter_shift_dr(JtagCable& cable) {
  cable.tms_step(0);  // Run-Test/Idle
  cable.tms_step(1);  // Select-DR-Scan
  cable.tms_step(0);  // Capture-DR
  cable.tms_step(0);  // Shift-DR
}

// One clock in Shift-DR with TMS low: a sample point on its TCK-low byte
// and, when `high_too`, one on its TCK-high byte, which reads the same bit
// (TDO changes on the falling edge). Fast mode only.
void sampled_clock(JtagCable& cable, int tdi, bool high_too) {
  cable.set_tdi(tdi);
  cable.set_tck(0);
  cable.sample(cable.pins());  // on the byte set_tck batched
  cable.set_tck(1);
  if (high_too) cable.sample(cable.pins());
}

// The fast link's self-check: a pattern through the IDCODE register, read
// in fast mode so that its way out fills every sample slot of a reply.
constexpr uint32_t kCheckPattern = 0xC3A5'5A3C ^ 0x0F1E'2D4B;  // asymmetric: a lost or moved bit shows
constexpr int kIdcodeBits = 32;
constexpr int kPatternBitsRead = 30;     // 60 samples: one in every slot a reply has
constexpr int kIdcodeBitsFirst = 30;     // in the first sampled request
constexpr int kPatternBitsSecond = 28;   // after the last two IDCODE bits
static_assert(((kCheckPattern >> kPatternBitsSecond) & 1) == 0, "the third request opens with a 0 of the pattern");

// A request without samples walks to Shift-DR, whose register after a reset
// is the IDCODE. Three requests follow whose samples fill every slot of a
// reply: the IDCODE comes out, sampled on its TCK-low bytes (slots 0 to 58
// of the first request, 0 and 2 of the second), while the pattern goes in;
// then the pattern comes out, sampled on both bytes of each clock (slots 4
// to 59 of the second request, 0 to 3 of the third). The third request is
// left open for what the caller adds.
void shift_check_pattern(JtagCable& cable) {
  reset_tap(cable);
  enter_shift_dr(cable);
  cable.sync();
  for (int i = 0; i < kIdcodeBits; ++i) {
    if (i == kIdcodeBitsFirst) cable.sync();
    sampled_clock(cable, static_cast<int>((kCheckPattern >> i) & 1u), false);
  }
  for (int i = 0; i < kPatternBitsRead; ++i) {
    if (i == kPatternBitsSecond) cable.sync();
    sampled_clock(cable, 0, true);
  }
}

struct CheckReading {
  uint32_t idcode = 0;
  bool pattern_back = true;  // every sample of the pattern is right
  // The sample that opens each reply, the one the host has always read, is
  // right: bit 0 of the IDCODE (1 in every IDCODE) opens the first sampled
  // request, a 0 of the pattern the third.
  bool first_samples_right = false;
};

CheckReading take_check_samples(JtagCable& cable) {
  CheckReading r;
  for (int i = 0; i < kIdcodeBits; ++i) r.idcode |= uint32_t{cable.take_tdo()} << i;
  bool third_opens_right = false;
  for (int i = 0; i < kPatternBitsRead; ++i) {
    const bool expected = ((kCheckPattern >> i) & 1u) != 0;
    const bool low = cable.take_tdo() == expected;
    const bool high = cable.take_tdo() == expected;
    r.pattern_back = r.pattern_back && low && high;
    if (i == kPatternBitsSecond) third_opens_right = low;
  }
  r.first_samples_right = (r.idcode & 1) != 0 && third_opens_right;
  return r;
}

}  // namespace

uint32_t read_jtag_idcode(JtagCable& cable) {
  for (int i = 0; i < 3; ++i) cable.send_pins();
  reset_tap(cable);
  enter_shift_dr(cable);
  const uint32_t id = bitrev32(cable.shift_capture_bits(0xF9, 32, true));
  reset_tap(cable);  // back to Test-Logic-Reset
  return id;
}

Status idcode_answered(uint32_t idcode) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "%08X", static_cast<unsigned>(idcode));
  const std::string start = std::string("no JTAG device answered (IDCODE ") + shown + ": ";
  if (idcode == 0) return Status::failure(start + "TDO stays low)");
  if (idcode == 0xFFFFFFFF) return Status::failure(start + "TDO stays high)");
  if ((idcode & 1) == 0) return Status::failure(start + "its first bit is 0, which no IDCODE has)");
  return {};
}

Status fast_mode_self_check(JtagCable& cable) {
  ProgrammerLink& link = cable.link();
  // The pin levels the user chose (TMS, TDI, the LED) are theirs: the check
  // puts them back when it is done.
  const uint8_t pins = cable.lastval;
  link.set_mode(LinkMode::Fast);
  shift_check_pattern(cable);
  reset_tap(cable);
  cable.lastval = pins;
  cable.send_pins();
  link.set_mode(LinkMode::Standard);  // sends the last request
  const CheckReading r = take_check_samples(cable);

  const bool idcode_plausible = idcode_answered(r.idcode).ok();
  if (link.failed()) return Status::failure("the programmer did not answer");
  if (r.pattern_back && idcode_plausible) return {};
  if (!r.pattern_back && r.first_samples_right)
    return Status::failure("its replies do not carry a sample for every pin byte");
  if (!idcode_plausible) return Status::failure("no JTAG device answers with an IDCODE");
  return Status::failure("a test pattern did not come back through the JTAG chain");
}

}  // namespace updater
