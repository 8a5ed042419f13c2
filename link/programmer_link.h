#pragma once
// The programmer link: request/reply framing over one HID device, the pin
// batch of the JTAG port, and the byte, shift and pin operations built on the
// normal firmware's command set.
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

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/hid.h"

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
  static constexpr uint8_t kInitialPinByte = 0x7F;

  void set_device(std::shared_ptr<platform::HidDevice> device) { device_ = std::move(device); }
  const std::shared_ptr<platform::HidDevice>& device() const { return device_; }

  using TraceFn = std::function<void(std::string_view line)>;
  void set_trace(TraceFn trace) { trace_ = std::move(trace); }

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

  // ---- pin batch (the JTAG port's queue of pin bytes) ----------------------
  void queue_pin_byte(uint8_t b);
  void flush_pin_batch();
  void discard_pin_batch() { batch_count_ = 0; }
  int batch_count() const { return batch_count_; }
  int batch_capacity() const { return batch_capacity_; }
  // Pin bytes per batch report: 28 by default, at most 61.
  void set_batch_capacity(int n);

  // ---- link operations ---------------------------------------------------
  void wr_byte(uint8_t b);        // flushes first; 18 01 b
  uint8_t rw_byte(uint8_t b);     // 18 01 b; reply payload[2]
  void write_byte2(uint8_t a, uint8_t b);  // 18 02 a b
  void write_bytes(std::span<const uint8_t> data);  // 18 n ...; n <= 61
  uint8_t shift_byte(uint8_t b);  // flushes first; 18 02 C1 b; reply payload[3]
  void shift24(uint32_t v);       // flushes first; 18 04 C3 a2 a1 a0 3C 55
  uint8_t Get_Version();          // 11; reply payload[1]
  bool write_block32(std::span<const uint8_t, 32> data);  // 18 00 + 32 bytes

  // ---- pin operations on lastval ------------------------------------------
  uint8_t lastval = kInitialPinByte;

  void set_tck(int v);
  void set_tms(int v);
  void set_tdi(int v);
  void set_led(int v);
  void send_pins();
  void tck_pulse(int n);
  void tms_step(int v);
  int get_tdo();
  void shift_bits(uint32_t value, int n, bool exit);
  uint32_t shift_capture_bits(uint32_t value, int n, bool exit);

 private:
  bool transfer_reply(Reply& reply, int payload_index, uint8_t& out);

  std::shared_ptr<platform::HidDevice> device_;
  TraceFn trace_;
  LinkCounters counters_;
  std::optional<LinkFailure> failure_;
  int operation_depth_ = 0;
  std::array<uint8_t, 61> batch_{};
  int batch_count_ = 0;
  int batch_capacity_ = kDefaultBatchCapacity;
};

// The JTAG IDCODE read of "Read JTAG ID Code" (83 requests, 32 reply fetches).
uint32_t read_jtag_idcode(ProgrammerLink& link);

}  // namespace updater
