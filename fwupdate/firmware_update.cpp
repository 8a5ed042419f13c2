#include "fwupdate/firmware_update.h"

#include <algorithm>
#include <cstdio>

#include "platform/code_page.h"

namespace updater {

namespace {

uint8_t high_byte(uint32_t address) { return static_cast<uint8_t>((address >> 8) & 0xFF); }
uint8_t low_byte(uint32_t address) { return static_cast<uint8_t>(address & 0xFF); }

const char* const kNotStarted = "; the update stopped and the new code was not started.";
// The bootloader starts the code only on the start command, so a programmer
// whose update stopped stays in firmware update mode and takes the update again.
const char* const kStaysInUpdateMode = "; the new code was not started and the programmer stays in firmware update mode";

}  // namespace

std::string hex_min4(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04llX", static_cast<unsigned long long>(value));
  return text;
}

bool FirmwareUpdate::act_firmware_updaterExecute(const std::string& path) {
  UpdFile file;  // closes on every way out
  if (!file.open(path)) {
    reporter_.fail_line("Error: file not found.");
    return false;
  }
  reporter_.add_line("Programming file '" + platform::windows1252_from_utf8(path) + "' started.");
  reporter_.add_line("Size: " + hex_min4(file.size()) + "h");

  // Nothing of a file this short is ever written; erasing the code space for
  // it and starting the erased code would leave the programmer without
  // firmware while the log said the code was started.
  if (file.size() <= bootloader::kFirstWrittenAddress) {
    reporter_.fail_line("Error: programming file holds no code after its first 4096 bytes; nothing was erased.");
    return false;
  }

  UpdateReport report(link_);
  CodeSpace space;
  if (!query_version(report) || !query_code_space(report, space)) return false;
  reporter_.add_line("Available code space: " + hex_min4(space.start) + "h-" + hex_min4(space.end) + "h");

  // The file's last byte lands at address size - 1; past the end of the code
  // space it would be written where the bootloader said there is no code.
  if (file.size() - 1 > space.end) {
    reporter_.fail_line("Error: programming file is to big for target.");
    return false;
  }
  if (!code_fits_above(file, space.start)) return false;

  reporter_.add_line("Erasing device");
  reporter_.add_line("Initializing");
  if (!erase_pages(report, space.end)) return false;

  reporter_.add_line("Writing device");
  if (!write_blocks(report, file)) return false;

  reporter_.replace_last_line("Done");
  return exec();
}

bool FirmwareUpdate::exec() {
  Request request{};
  request[1] = bootloader::kStartCode;
  if (!link_.send_report(request)) {
    reporter_.fail_line("Error: connection error; the start command did not reach the programmer.");
    return false;
  }
  reporter_.replace_last_line("Code started");
  return true;
}

// Writing starts at 0x1000 whatever the bootloader reports; a bootloader
// whose code space starts higher refuses the blocks below its start, so code
// there would silently be missing from the programmer. Bytes of 0xFF there
// are padding and are refused without loss.
bool FirmwareUpdate::code_fits_above(UpdFile& file, uint16_t start) {
  const uint64_t end = std::min<uint64_t>(start, file.size());
  if (!file.seek(bootloader::kFirstWrittenAddress)) return true;
  for (uint64_t address = bootloader::kFirstWrittenAddress; address < end; address += UpdFile::kBlockSize) {
    UpdFile::Block block;
    if (!file.read_block(block)) break;  // the write phase reports the unreadable file
    for (std::size_t i = 0; i < block.size() && address + i < end; ++i) {
      if (block[i] == UpdFile::kFill) continue;
      reporter_.fail_line("Error: the programming file has code at " + hex_min4(address + i) +
                         "h, below the code space the bootloader accepts (from " + hex_min4(start) +
                         "h); nothing was erased.");
      return false;
    }
  }
  return true;
}

bool FirmwareUpdate::query_version(UpdateReport& report) {
  report.set_payload(0, {bootloader::kGetVersion});
  if (!report.send()) {
    reporter_.fail_line("Error: connection error.");
    return false;
  }
  // Without its answer the state of the programmer is unknown: stop before
  // anything is erased, and the update can simply be run again.
  if (!report.fetch()) {
    reporter_.fail_line("Error: no answer from the bootloader to the version request; nothing was erased.");
    return false;
  }
  reporter_.add_line("Bootloader version: " + std::to_string(report.payload(1)));
  return true;
}

bool FirmwareUpdate::query_code_space(UpdateReport& report, CodeSpace& space) {
  // The end decides how many pages are erased; a value the bootloader never
  // gave would erase and write by whatever the buffer held.
  report.set_payload(0, {bootloader::kGetCodeStart});
  if (report.send() && report.fetch()) {
    space.start = report.payload_word();
    report.set_payload(0, {bootloader::kGetCodeEnd});
    if (report.send() && report.fetch()) {
      space.end = report.payload_word();
      return true;
    }
  }
  reporter_.fail_line("Error: the bootloader did not report its code space; nothing was erased.");
  return false;
}

bool FirmwareUpdate::erase_pages(UpdateReport& report, uint16_t end) {
  // One command more than the pages up to the end: the last one erases the
  // page after the page that holds the end address.
  const uint32_t last_page = end / bootloader::kPageSize + 1;
  for (uint32_t page = 0; page <= last_page; ++page) {
    if (reporter_.stop_here([page] {
          return (page == 0 ? std::string("nothing of the programmer's code was erased")
                            : "the programmer's code is erased up to page " + std::to_string(page - 1)) +
                 kStaysInUpdateMode;
        }))
      return false;
    report.set_payload(0, {bootloader::kErasePage, static_cast<uint8_t>((page * 2) & 0xFF), 0});
    if (!report.send()) {
      reporter_.fail_line("Error: connection error.");
      return false;
    }
    clock_.sleep_ms(bootloader::kErasePauseMs);
    if (!report.fetch()) {
      stopped("Error: no answer from the bootloader to the erase of page " + std::to_string(page));
      return false;
    }
    reporter_.replace_last_line("Page " + std::to_string(page) + " of " + std::to_string(last_page) + " done");
  }
  return true;
}

bool FirmwareUpdate::write_blocks(UpdateReport& report, UpdFile& file) {
  uint64_t address = bootloader::kFirstWrittenAddress;
  if (!file.seek(address)) {
    stopped("Error: the programming file could not be read at offset " + hex_min4(address) + "h");
    return false;
  }
  while (!file.at_end()) {
    if (reporter_.stop_here([address] {
          return "the programmer's code is erased and the new code written below " + hex_min4(address) + "h" +
                 kStaysInUpdateMode;
        }))
      return false;
    const uint64_t block_address = address;
    UpdFile::Block data;
    if (!file.read_block(data)) {
      stopped("Error: the programming file could not be read at offset " + hex_min4(block_address) + "h");
      return false;
    }
    report.set_payload(0, {bootloader::kWriteBlock, high_byte(static_cast<uint32_t>(block_address)),
                           low_byte(static_cast<uint32_t>(block_address))});
    report.set_payload(3, data);
    address += UpdFile::kBlockSize;
    if (!report.send()) {
      reporter_.fail_line("Error: write error.");
      return false;
    }
    clock_.sleep_ms(bootloader::kWritePauseMs);
    if (!report.fetch()) {
      stopped("Error: no answer from the bootloader to the write at " + hex_min4(block_address) + "h");
      return false;
    }
    // The address equals the file position, so the figure counts the first
    // 4096 bytes that are never sent.
    if (address % bootloader::kProgressEvery == 0)
      reporter_.replace_last_line("Byte " + std::to_string(address) + " of " + std::to_string(file.size()) +
                                  " done");
  }
  return true;
}

void FirmwareUpdate::stopped(const std::string& why) { reporter_.fail_line(why + kNotStarted); }

}  // namespace updater
