#pragma once
// The one report buffer a firmware update sends and fetches through.
//
// A request sets the report ID and the payload bytes its command lists; every
// other byte keeps what the previous exchange left there, so the bootloader
// sees leftovers past the bytes it reads, as it always has. A reply is
// fetched into the same buffer with the reply length of 63 bytes: it fills
// bytes 0..62 (report ID 2 in byte 0, payload[i] in byte i+1), and byte 63
// keeps what the last request had there. A failed fetch leaves in bytes
// 0..62 whatever the platform left, which is why no caller reads a value
// from a fetch that failed.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "link/programmer_link.h"

namespace updater {

class UpdateReport {
 public:
  explicit UpdateReport(ProgrammerLink& link) : link_(link) {}

  // Writes `bytes` into the payload from payload[first] on.
  void set_payload(std::size_t first, std::span<const uint8_t> bytes);
  void set_payload(std::size_t first, std::initializer_list<uint8_t> bytes) {
    set_payload(first, std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  uint8_t payload(std::size_t i) const { return report_[1 + i]; }
  // payload[0] * 256 + payload[1]: how the bootloader gives an address.
  uint16_t payload_word() const { return static_cast<uint16_t>(payload(0) << 8 | payload(1)); }
  const Request& bytes() const { return report_; }

  bool send() { return link_.send_report(report_); }
  bool fetch();

 private:
  ProgrammerLink& link_;
  Request report_{};  // all zero before the first request
};

}  // namespace updater
