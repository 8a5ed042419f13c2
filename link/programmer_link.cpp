#include "link/programmer_link.h"

#include <algorithm>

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

}  // namespace updater
