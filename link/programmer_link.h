#pragma once
// The programmer link: request/reply framing over one HID device, the batch
// of pin bytes and its sample points, the counters, the operation scope and
// its failure, and the link mode. The pin byte itself and every operation
// on the JTAG pins belong to the cable (link/jtag_cable.h), the only user of
// the pin requests and the batch.
//
// How a failed transfer is handled, in one place:
// - Every exchange with the programmer belongs to an operation, held by a
//   ProgrammerLink::Operation object for as long as it runs (the window
//   model's operation guard holds one; so does the device scan).
// - The first transfer that fails is recorded as the link's failure. From
//   then on the link sends and fetches nothing: every later transfer fails
//   at once, without reaching the device, until the next operation begins.
//   So a device that is gone gets no more requests, and no value is read
//   from a reply that never came.
// - Operations do not compare counters: they ask `failed()` where they want
//   to stop early, and whoever owns the operation reads `failure()` once at
//   its end to decide the outcome. Values returned by reads after a failure
//   (0) mean nothing.
//
// Two modes carry the same pin stream:
// - Standard (the default): the requests the programmer has always seen. The
//   JTAG port batches up to 28 pin bytes; every other pin operation is a
//   request of its own; every sample of the input pins costs a one-byte
//   request and its reply.
// - Fast: every pin operation joins one batch of up to 61 pin bytes. A pin
//   byte may be a sample point; a batch that holds sample points fetches its
//   reply as soon as it goes out, and the reply carries a sample for every
//   pin byte (payload[2 + k] for byte k). A batch goes out when it is full,
//   before a request of another kind, when a caller is about to use samples
//   or to wait (`sync`), and when the operation ends, so nothing is left in
//   it unseen. A pin byte equal to the one batched just before it changes
//   no pin and is not batched again; a sample point on such a byte samples
//   the one already there (TDO changes only on a TCK edge, so it reads the
//   same).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid.h"

namespace updater::testing {
class LinkProbe;  // the link's test header
}  // namespace updater::testing

namespace updater {

using Request = std::array<uint8_t, platform::kRequestSize>;  // [0] = report ID 1
using Reply = std::array<uint8_t, platform::kReplySize>;      // [0] = report ID 2

// Formats one trace line: ">" for a request, "<" for a reply, "!" after it
// when the transfer failed, then the bytes as upper-case hex, each after a
// single space: "> 01 18 01 7F ...", "<! 02 00 ...".
std::string format_trace_line(bool request, bool ok, std::span<const uint8_t> bytes);

uint32_t bitrev32(uint32_t v);

// The transfer that ended an operation.
struct LinkFailure {
  enum class Kind { Send, Fetch };
  Kind kind = Kind::Send;
  uint64_t request = 0;  // the request that failed, or whose reply could not be fetched (1 = the first)
};

// "request 12 could not be sent", "the reply to request 12 could not be fetched".
std::string describe(const LinkFailure& failure);

enum class LinkMode { Standard, Fast };

// Watches the pin stream the programmer is asked to apply, in either mode,
// and the points where it must be cut: the benchmark works out from it how
// few requests could carry the same stream.
class PinStreamObserver {
 public:
  virtual ~PinStreamObserver() = default;
  virtual void pin_byte(uint8_t b, bool sampled) = 0;
  // A value read decides what follows, a wait begins, or the operation ends.
  virtual void cut() = 0;
  // A request that is not a pin stream (hardware shift, version, block write).
  virtual void other_request(bool with_reply) = 0;
};

struct LinkCounters {
  uint64_t requests = 0;       // output reports attempted
  uint64_t replies = 0;        // input reports attempted
  uint64_t failed_sends = 0;
  uint64_t failed_fetches = 0;
  uint64_t failures() const { return failed_sends + failed_fetches; }
};

class ProgrammerLink {
 public:
  static constexpr int kDefaultBatchCapacity = 28;
  static constexpr int kMaxPinBytes = 61;

  void set_device(std::shared_ptr<platform::HidDevice> device) { device_ = std::move(device); }
  const std::shared_ptr<platform::HidDevice>& device() const { return device_; }

  using TraceFn = std::function<void(std::string_view line)>;
  void set_trace(TraceFn trace) { trace_ = std::move(trace); }
  // Called after every transfer, sent or fetched, failed or not.
  void set_transfer_hook(std::function<void()> hook) { transfer_hook_ = std::move(hook); }
  void set_observer(PinStreamObserver* observer) { observer_ = observer; }

  // Sends what is batched, then carries on in `mode` (batch of 28 pin bytes
  // in standard mode, 61 in fast mode).
  void set_mode(LinkMode mode);
  LinkMode mode() const { return mode_; }
  bool fast() const { return mode_ == LinkMode::Fast; }

  // ---- framing -----------------------------------------------------------
  // Sends a whole 64-byte request as it stands (byte 0 is set to report ID 1).
  bool send_report(Request& request);
  // Builds a request from `payload` (zeros after it) and sends it.
  bool send_request(std::span<const uint8_t> payload);
  // Fetches the reply into `reply` (byte 0 = report ID 2, rest zero on entry).
  // On failure `reply` holds what the platform left there.
  bool fetch_reply(Reply& reply);

  const LinkCounters& counters() const { return counters_; }

  // ---- operations and failure ------------------------------------------------
  // Scopes one operation. The outermost one clears the failure of the last
  // operation, so the link sends again; nested ones share it.
  class Operation {
   public:
    explicit Operation(ProgrammerLink& link);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool failed() const { return link_.failed(); }
    const std::optional<LinkFailure>& failure() const { return link_.failure(); }

   private:
    ProgrammerLink& link_;
  };

  bool failed() const { return failure_.has_value(); }
  const std::optional<LinkFailure>& failure() const { return failure_; }

  // ---- the firmware's version ---------------------------------------------------
  uint8_t Get_Version();          // 11; reply payload[1]

  // Pin bytes batched and not sent yet.
  int batch_count() const { return batch_count_; }

 private:
  friend class JtagCable;
  friend class updater::testing::LinkProbe;

  // ---- pin batch (the JTAG port's queue of pin bytes) ----------------------
  // Every JTAG clock of an engine job passes here twice: the common case
  // stays inline.
  void queue_pin_byte(uint8_t b) {
    if (observer_ || batch_count_ >= batch_capacity_) return queue_pin_byte_slow(b);
    if (fast() && repeats_last(b)) return;
    batch_[static_cast<std::size_t>(batch_count_++)] = b;
  }
  // Sends what is batched (fast mode: and takes the samples of its reply).
  void flush_pin_batch();
  void discard_pin_batch() {
    batch_count_ = 0;
    batch_samples_ = 0;
  }
  int batch_capacity() const { return batch_capacity_; }
  // Pin bytes per batch report: 28 by default, at most 61.
  void set_batch_capacity(int n);

  // ---- sample points: reading the input pins --------------------------------
  // Applies pin byte `b` and samples the input pins right after it. Standard
  // mode: an rw_byte exchange at once. Fast mode: `b` joins the batch as a
  // sample point (never in the last slot, whose sample no reply holds), or
  // makes one of the byte batched just before it when that is `b` and not
  // a sample point yet.
  void sample_pin_byte(uint8_t b);
  // The caller is about to use the samples asked for so far, or to wait: in
  // fast mode the batch goes out now. Marks a cut in the pin stream.
  void sync();
  // The oldest sample not taken yet (the input pins, TDO in bit 0), in the
  // order the sample points were made; 0 when it never arrived.
  uint8_t take_sample();
  std::size_t samples_ready() const { return samples_.size() - next_sample_; }

  // ---- link operations ---------------------------------------------------
  void wr_byte(uint8_t b);        // flushes first; 18 01 b
  uint8_t rw_byte(uint8_t b);     // 18 01 b; reply payload[2]
  void write_byte2(uint8_t a, uint8_t b);  // 18 02 a b
  void write_bytes(std::span<const uint8_t> data);  // 18 n ...; n <= 61; never batched
  uint8_t shift_byte(uint8_t b);  // flushes first; 18 02 C1 b; reply payload[3]
  void shift24(uint32_t v);       // flushes first; 18 04 C3 a2 a1 a0 3C 55
  bool write_block32(std::span<const uint8_t, 32> data);  // 18 00 + 32 bytes

  bool transfer_reply(Reply& reply, int payload_index, uint8_t& out);
  // `b` is the byte batched last: applying it again changes no pin.
  bool repeats_last(uint8_t b) const {
    return batch_count_ > 0 && batch_[static_cast<std::size_t>(batch_count_ - 1)] == b;
  }
  void observe(uint8_t b, bool sampled) {
    if (observer_) observer_->pin_byte(b, sampled);
  }
  void observe_cut() {
    if (observer_) observer_->cut();
  }
  // A request of another kind is next: in fast mode the batch goes first.
  // (Standard mode sends its batch first only where the operation says so:
  // a standard batch holds JTAG port bytes, which wait for the port's flush.)
  void before_other_request(bool with_reply);
  uint8_t exchange_pin_byte(uint8_t b);  // standard mode: 18 01 b, reply payload[2]
  void end_operation();
  void queue_pin_byte_slow(uint8_t b);

  std::shared_ptr<platform::HidDevice> device_;
  TraceFn trace_;
  std::function<void()> transfer_hook_;
  PinStreamObserver* observer_ = nullptr;
  LinkMode mode_ = LinkMode::Standard;
  LinkCounters counters_;
  std::optional<LinkFailure> failure_;
  int operation_depth_ = 0;
  std::array<uint8_t, kMaxPinBytes> batch_{};
  int batch_count_ = 0;
  uint64_t batch_samples_ = 0;  // bit k set: batch byte k is a sample point
  int batch_capacity_ = kDefaultBatchCapacity;
  std::vector<uint8_t> samples_;  // delivered, not all taken yet
  std::size_t next_sample_ = 0;
};

}  // namespace updater
