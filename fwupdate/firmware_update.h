#pragma once
// "Update Programmer Firmware": sends a UPD file to the programmer's
// bootloader and starts the new code.
//
// The exchange: version (0x11), code space start and end (0x18, 0x19),
// page erase (0x22) from page 0 to the page after the end, 8-byte writes
// (0x25) of the file from offset and address 0x1000 on, start code (0x30).
// Every request but the start code goes through one shared report buffer
// (see update_report.h).

#include <cstdint>
#include <string>

#include "fwupdate/update_report.h"
#include "fwupdate/upd_file.h"
#include "link/programmer_link.h"
#include "platform/clock.h"
#include "platform/reporter.h"

namespace updater {

namespace bootloader {
inline constexpr uint8_t kGetVersion = 0x11;
inline constexpr uint8_t kGetCodeStart = 0x18;
inline constexpr uint8_t kGetCodeEnd = 0x19;
inline constexpr uint8_t kErasePage = 0x22;
inline constexpr uint8_t kWriteBlock = 0x25;
inline constexpr uint8_t kStartCode = 0x30;

inline constexpr uint32_t kPageSize = 512;
// The bootloader's own first 4096 bytes: never sent, writing starts here.
inline constexpr uint32_t kFirstWrittenAddress = 0x1000;
inline constexpr uint32_t kErasePauseMs = 5;
inline constexpr uint32_t kWritePauseMs = 1;
// Progress is shown when the address after a block is a multiple of this.
inline constexpr uint32_t kProgressEvery = 80;
}  // namespace bootloader

// Upper-case hexadecimal with at least four digits, as the update log shows
// sizes and addresses.
std::string hex_min4(uint64_t value);

class FirmwareUpdate {
 public:
  FirmwareUpdate(ProgrammerLink& link, platform::Reporter& reporter, platform::Clock& clock)
      : link_(link), reporter_(reporter), clock_(clock) {}

  // The whole update; false when it did not end with the new code started.
  // A stop asked between two page erases or two block writes ends it there.
  bool act_firmware_updaterExecute(const std::string& path);

  // Sends start code from a zeroed report of its own and replaces the last
  // log line with "Code started"; false when the request could not be sent.
  bool exec();

 private:
  struct CodeSpace {
    uint16_t start = 0;
    uint16_t end = 0;
  };

  bool query_version(UpdateReport& report);
  bool query_code_space(UpdateReport& report, CodeSpace& space);
  bool code_fits_above(UpdFile& file, uint16_t start);
  bool erase_pages(UpdateReport& report, uint16_t end);
  bool write_blocks(UpdateReport& report, UpdFile& file);
  void stopped(const std::string& why);

  ProgrammerLink& link_;
  platform::Reporter& reporter_;
  platform::Clock& clock_;
};

}  // namespace updater
