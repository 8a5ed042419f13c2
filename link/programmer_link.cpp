#include "link/programmer_link.h"

#include <algorithm>
#include <cstdio>

namespace updater {

namespace {
constexpr uint8_t kCmdVersion = 0x11;
constexpr uint8_t kCmdPinStream = 0x18;
constexpr uint8_t kShiftByte = 0xC1;
constexpr uint8_t kShift24 = 0xC3;
constexpr int kMaxPinBytes = ProgrammerLink::kMaxPinBytes;
// Reply payload[2 + k] holds the sample of pin byte k; the reply buffer ends
// with payload[61], so the 61st pin byte (slot 60) has none.
constexpr int kLastSampledSlot = 59;

uint8_t with_bit(uint8_t byte, int bit, int v) {
  return v ? static_cast<uint8_t>(byte | (1u << bit)) : static_cast<uint8_t>(byte & ~(1u << bit));
}
}  // namespace

std::string format_trace_line(bool request, bool ok, std::span<const uint8_t> bytes) {
  static const char* hex = "0123456789ABCDEF";
  std::string line;
  line.reserve(3 + bytes.size() * 3);
  line += request ? '>' : '<';
  if (!ok) line += '!';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    line += ' ';
    line += hex[bytes[i] >> 4];
    line += hex[bytes[i] & 15];
  }
  return line;
}

uint32_t bitrev32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

std::string describe(const LinkFailure& failure) {
  const std::string request = std::to_string(failure.request);
  if (failure.kind == LinkFailure::Kind::Send) return "request " + request + " could not be sent";
  return "the reply to request " + request + " could not be fetched";
}

ProgrammerLink::Operation::Operation(ProgrammerLink& link) : link_(link) {
  if (link_.operation_depth_++ == 0) {
    link_.failure_.reset();
    link_.samples_.clear();
    link_.next_sample_ = 0;
  }
}

ProgrammerLink::Operation::~Operation() {
  if (--link_.operation_depth_ == 0) link_.end_operation();
}

void ProgrammerLink::end_operation() {
  // Fast mode leaves nothing batched when an operation ends: no pin change
  // waits unseen for whatever runs next. Standard mode keeps what the JTAG
  // port left, as the programmer has always been driven.
  if (fast()) flush_pin_batch();
  observe_cut();
}

void ProgrammerLink::set_mode(LinkMode mode) {
  if (mode == mode_) return;
  flush_pin_batch();
  mode_ = mode;
  batch_capacity_ = mode == LinkMode::Fast ? kMaxPinBytes : kDefaultBatchCapacity;
}

bool ProgrammerLink::send_report(Request& request) {
  request[0] = platform::kRequestReportId;
  if (failure_) return false;  // the operation already failed: nothing more goes out
  ++counters_.requests;
  bool ok = false;
  if (device_) {
    // The device states its output report length; the host builds 64 bytes
    // and never sends more than that.
    const std::size_t len = std::min(device_->output_report_length(), request.size());
    ok = len > 0 && device_->set_output_report(std::span<const uint8_t>(request.data(), len));
  }
  if (!ok) {
    ++counters_.failed_sends;
    failure_ = LinkFailure{LinkFailure::Kind::Send, counters_.requests};
  }
  if (trace_) trace_(format_trace_line(true, ok, request));
  if (transfer_hook_) transfer_hook_();
  return ok;
}

bool ProgrammerLink::send_request(std::span<const uint8_t> payload) {
  Request request{};
  const std::size_t n = std::min(payload.size(), request.size() - 1);
  std::copy_n(payload.begin(), n, request.begin() + 1);
  return send_report(request);
}

bool ProgrammerLink::fetch_reply(Reply& reply) {
  reply[0] = platform::kReplyReportId;
  if (failure_) return false;
  ++counters_.replies;
  const bool ok = device_ && device_->get_input_report(reply);
  if (!ok) {
    ++counters_.failed_fetches;
    failure_ = LinkFailure{LinkFailure::Kind::Fetch, counters_.requests};
  }
  if (trace_) trace_(format_trace_line(false, ok, reply));
  if (transfer_hook_) transfer_hook_();
  return ok;
}

void ProgrammerLink::queue_pin_byte_slow(uint8_t b) {
  observe(b, false);
  if (fast() && repeats_last(b)) return;
  if (batch_count_ >= batch_capacity_) flush_pin_batch();
  batch_[batch_count_++] = b;
}

void ProgrammerLink::flush_pin_batch() {
  if (batch_count_ > 0) {
    const std::span<const uint8_t> bytes(batch_.data(), static_cast<std::size_t>(batch_count_));
    write_bytes(bytes);
    if (batch_samples_ != 0) {
      Reply reply{};
      reply.fill(0);
      const bool ok = fetch_reply(reply);
      for (int k = 0; k < batch_count_; ++k)
        if (batch_samples_ & (uint64_t{1} << k)) samples_.push_back(ok ? reply[3 + k] : 0);
    }
  }
  batch_count_ = 0;
  batch_samples_ = 0;
}

void ProgrammerLink::sample_pin_byte(uint8_t b) {
  if (!fast()) {
    observe(b, true);
    samples_.push_back(exchange_pin_byte(b));
    return;
  }
  observe(b, true);
  const int last = batch_count_ - 1;
  if (repeats_last(b) && last <= kLastSampledSlot && !(batch_samples_ & (uint64_t{1} << last))) {
    batch_samples_ |= uint64_t{1} << last;
    return;
  }
  if (batch_count_ >= std::min(batch_capacity_, kLastSampledSlot + 1)) flush_pin_batch();
  batch_samples_ |= uint64_t{1} << batch_count_;
  batch_[batch_count_++] = b;
}

void ProgrammerLink::sync() {
  if (fast()) flush_pin_batch();
  observe_cut();
}

uint8_t ProgrammerLink::take_sample() {
  if (next_sample_ >= samples_.size()) return 0;
  const uint8_t sample = samples_[next_sample_++];
  if (next_sample_ == samples_.size()) {
    samples_.clear();
    next_sample_ = 0;
  }
  return sample;
}

void ProgrammerLink::before_other_request(bool with_reply) {
  if (fast()) flush_pin_batch();
  if (observer_) observer_->other_request(with_reply);
}

void ProgrammerLink::set_batch_capacity(int n) {
  flush_pin_batch();
  batch_capacity_ = std::clamp(n, 1, kMaxPinBytes);
}

void ProgrammerLink::wr_byte(uint8_t b) {
  if (fast()) {
    queue_pin_byte(b);
    return;
  }
  flush_pin_batch();
  observe(b, false);
  const uint8_t payload[] = {kCmdPinStream, 1, b};
  send_request(payload);
}

bool ProgrammerLink::transfer_reply(Reply& reply, int payload_index, uint8_t& out) {
  reply.fill(0);
  if (!fetch_reply(reply)) return false;
  out = reply[1 + payload_index];
  return true;
}

uint8_t ProgrammerLink::rw_byte(uint8_t b) {
  sample_pin_byte(b);
  sync();
  return take_sample();
}

uint8_t ProgrammerLink::exchange_pin_byte(uint8_t b) {
  const uint8_t payload[] = {kCmdPinStream, 1, b};
  send_request(payload);
  Reply reply{};
  uint8_t value = 0;  // what a failed fetch reads: no pins high
  transfer_reply(reply, 2, value);
  return value;
}

void ProgrammerLink::write_byte2(uint8_t a, uint8_t b) {
  if (fast()) {
    queue_pin_byte(a);
    queue_pin_byte(b);
    return;
  }
  observe(a, false);
  observe(b, false);
  const uint8_t payload[] = {kCmdPinStream, 2, a, b};
  send_request(payload);
}

void ProgrammerLink::write_bytes(std::span<const uint8_t> data) {
  uint8_t payload[2 + kMaxPinBytes] = {kCmdPinStream};
  const std::size_t n = std::min<std::size_t>(data.size(), kMaxPinBytes);
  payload[1] = static_cast<uint8_t>(n);
  std::copy_n(data.begin(), n, payload + 2);
  send_request(std::span<const uint8_t>(payload, 2 + n));
}

uint8_t ProgrammerLink::shift_byte(uint8_t b) {
  flush_pin_batch();
  before_other_request(true);
  const uint8_t payload[] = {kCmdPinStream, 2, kShiftByte, b};
  send_request(payload);
  Reply reply{};
  uint8_t value = 0;
  transfer_reply(reply, 3, value);
  return value;
}

void ProgrammerLink::shift24(uint32_t v) {
  flush_pin_batch();
  before_other_request(false);
  // 3C 55 lie beyond the counted bytes and mean nothing to the programmer;
  // they are part of the request as the programmer has always seen it.
  const uint8_t payload[] = {kCmdPinStream,
                             4,
                             kShift24,
                             static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v),
                             0x3C,
                             0x55};
  send_request(payload);
}

uint8_t ProgrammerLink::Get_Version() {
  before_other_request(true);
  const uint8_t payload[] = {kCmdVersion};
  send_request(payload);
  Reply reply{};
  uint8_t value = 0;
  transfer_reply(reply, 1, value);
  return value;
}

bool ProgrammerLink::write_block32(std::span<const uint8_t, 32> data) {
  before_other_request(false);
  uint8_t payload[2 + 32] = {kCmdPinStream, 0};
  std::copy(data.begin(), data.end(), payload + 2);
  return send_request(payload);
}

void ProgrammerLink::set_tck(int v) {
  lastval = with_bit(lastval, 0, v);
  wr_byte(lastval);
}

void ProgrammerLink::set_tms(int v) { lastval = with_bit(lastval, 1, v); }

void ProgrammerLink::set_tdi(int v) { lastval = with_bit(lastval, 4, v); }

void ProgrammerLink::set_led(int v) {
  lastval = with_bit(lastval, 3, v);
  wr_byte(lastval);
}

void ProgrammerLink::send_pins() { wr_byte(lastval); }

void ProgrammerLink::tck_pulse(int n) {
  for (int i = 0; i < n; ++i)
    write_byte2(static_cast<uint8_t>(lastval & ~1u), static_cast<uint8_t>(lastval | 1u));
}

void ProgrammerLink::tms_step(int v) {
  set_tms(v);
  tck_pulse(1);
}

int ProgrammerLink::get_tdo() { return rw_byte(lastval) & 1; }

void ProgrammerLink::shift_bits(uint32_t value, int n, bool exit) {
  for (int i = 0; i < n; ++i) {
    set_tdi(i < 32 ? static_cast<int>((value >> i) & 1u) : 0);  // bits above 31 are 0
    if (exit && i == n - 1) set_tms(1);
    tck_pulse(1);
  }
}

uint32_t ProgrammerLink::shift_capture_bits(uint32_t value, int n, bool exit) {
  // Nothing sent during the shift depends on a bit read in it, so the
  // samples are taken together at its end.
  for (int i = 0; i < n; ++i) {
    set_tdi(i < 32 ? static_cast<int>((value >> i) & 1u) : 0);  // bits above 31 are 0
    if (exit && i == n - 1) set_tms(1);
    tck_pulse(1);
    sample_pin_byte(lastval);
  }
  sync();
  uint32_t result = 0;
  for (int i = 0; i < n; ++i) result = (result << 1) | (take_sample() & 1u);
  return result;
}

namespace {

void reset_tap(ProgrammerLink& link) {
  link.set_tck(1);
  link.set_tms(1);
  link.tck_pulse(5);  // Test-Logic-Reset: the data register is the IDCODE
}

void enter_shift_dr(ProgrammerLink& link) {
  link.tms_step(0);  // Run-Test/Idle
  link.tms_step(1);  // Select-DR-Scan
  link.tms_step(0);  // Capture-DR
  link.tms_step(0);  // Shift-DR
}

// One clock in Shift-DR with TMS low: a sample point on its TCK-low byte
// and, when `high_too`, one on its TCK-high byte, which reads the same bit
// (TDO changes on the falling edge).
void sampled_clock(ProgrammerLink& link, int tdi, bool high_too) {
  link.set_tdi(tdi);
  link.set_tck(0);
  link.sample_pin_byte(link.lastval);  // on the byte set_tck batched
  link.set_tck(1);
  if (high_too) link.sample_pin_byte(link.lastval);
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
void shift_check_pattern(ProgrammerLink& link) {
  reset_tap(link);
  enter_shift_dr(link);
  link.sync();
  for (int i = 0; i < kIdcodeBits; ++i) {
    if (i == kIdcodeBitsFirst) link.sync();
    sampled_clock(link, static_cast<int>((kCheckPattern >> i) & 1u), false);
  }
  for (int i = 0; i < kPatternBitsRead; ++i) {
    if (i == kPatternBitsSecond) link.sync();
    sampled_clock(link, 0, true);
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

CheckReading take_check_samples(ProgrammerLink& link) {
  CheckReading r;
  for (int i = 0; i < kIdcodeBits; ++i) r.idcode |= uint32_t{link.take_sample() & 1u} << i;
  bool third_opens_right = false;
  for (int i = 0; i < kPatternBitsRead; ++i) {
    const unsigned expected = (kCheckPattern >> i) & 1u;
    const bool low = (link.take_sample() & 1u) == expected;
    const bool high = (link.take_sample() & 1u) == expected;
    r.pattern_back = r.pattern_back && low && high;
    if (i == kPatternBitsSecond) third_opens_right = low;
  }
  r.first_samples_right = (r.idcode & 1) != 0 && third_opens_right;
  return r;
}

}  // namespace

uint32_t read_jtag_idcode(ProgrammerLink& link) {
  for (int i = 0; i < 3; ++i) link.send_pins();
  reset_tap(link);
  enter_shift_dr(link);
  const uint32_t id = bitrev32(link.shift_capture_bits(0xF9, 32, true));
  reset_tap(link);  // back to Test-Logic-Reset
  return id;
}

std::string impossible_idcode_reason(uint32_t idcode) {
  char shown[16];
  std::snprintf(shown, sizeof shown, "%08X", static_cast<unsigned>(idcode));
  const std::string start = std::string("no JTAG device answered (IDCODE ") + shown + ": ";
  if (idcode == 0) return start + "TDO stays low)";
  if (idcode == 0xFFFFFFFF) return start + "TDO stays high)";
  if ((idcode & 1) == 0) return start + "its first bit is 0, which no IDCODE has)";
  return {};
}

std::string fast_mode_self_check(ProgrammerLink& link) {
  // The pin levels the user chose (TMS, TDI, the LED) are theirs: the check
  // puts them back when it is done.
  const uint8_t pins = link.lastval;
  link.set_mode(LinkMode::Fast);
  shift_check_pattern(link);
  reset_tap(link);
  link.lastval = pins;
  link.send_pins();
  link.set_mode(LinkMode::Standard);  // sends the last request
  const CheckReading r = take_check_samples(link);

  const bool idcode_plausible = impossible_idcode_reason(r.idcode).empty();
  if (link.failed()) return "the programmer did not answer";
  if (r.pattern_back && idcode_plausible) return {};
  if (!r.pattern_back && r.first_samples_right) return "its replies do not carry a sample for every pin byte";
  if (!idcode_plausible) return "no JTAG device answers with an IDCODE";
  return "a test pattern did not come back through the JTAG chain";
}

}  // namespace updater
