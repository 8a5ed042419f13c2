#include "spiflash/flash_actions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "jtagport/hidjtag.h"
#include "platform/code_page.h"

namespace updater {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The 33-bit value that sends `opcode` and a 3-byte address, each most
// significant bit first, then the clock the flash's answer lags by.
uint32_t read_command_bits(uint8_t opcode, uint32_t address) {
  return bitswap(opcode) | (uint32_t{bitswap(static_cast<uint8_t>(address >> 16))} << 8) |
         (uint32_t{bitswap(static_cast<uint8_t>(address >> 8))} << 16) |
         (uint32_t{bitswap(static_cast<uint8_t>(address))} << 24);
}

// Flash bytes up to the first zero byte. Control characters would break the
// log line apart, so they show as '?'.
std::string serial_text(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    text += (b < 0x20 || b == 0x7F) ? '?' : static_cast<char>(b);
  }
  return text;
}

std::string hex6(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool FlashActions::load_image(const std::string& path, uint64_t& file_length, std::string& error) {
  if (path.empty()) {
    error = "Error: no SPI file chosen.";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    error = "Error: the SPI file " + path + " does not exist.";
    return false;
  }
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "Error: cannot open the SPI file " + path + ": " + std::strerror(errno) + ".";
    return false;
  }
  const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file.get());
  if (std::ferror(file.get())) {
    error = "Error: cannot read the SPI file " + path + ": " + std::strerror(errno) + ".";
    return false;
  }
  // Beyond the end of a short file the image is erased flash, never what an
  // earlier, longer file left in the buffer.
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(n), buffer_.end(), uint8_t{0xFF});
  const auto size = std::filesystem::file_size(path, ec);
  file_length = ec ? n : std::max<uint64_t>(n, size);
  return true;
}

// An empty file is far more likely a mistake than a wish to erase the
// flash; a long one is written as far as the flash takes new data.
bool FlashActions::check_image_length(const std::string& path, uint64_t file_length) {
  const std::string shown = platform::windows1252_from_utf8(path);
  if (file_length == 0) {
    reporter_.add_line("Error: the SPI file " + shown + " is empty; nothing was erased.");
    return false;
  }
  if (file_length > spi_map::kProgramEnd)
    reporter_.add_line("Warning: the SPI file " + shown + " holds " + std::to_string(file_length) +
                       " bytes; the flash takes " + std::to_string(spi_map::kProgramEnd) + " (0x" +
                       hex6(spi_map::kProgramEnd) + "), so its last " +
                       std::to_string(file_length - spi_map::kProgramEnd) + " bytes are not written.");
  return true;
}

// A link failure is told by the operation's owner, which knows the
// transfer; only a failure of the flash itself gets a line here.
bool FlashActions::update_failed(const char* why) {
  if (why) reporter_.add_line(std::string("Error: ") + why + "; the SPI flash update failed.");
  reporter_.status("SPI flash update failed");
  return false;
}

bool FlashActions::act_SPI_updateExecute(const std::string& path, int jtag_version) {
  if (jtag_version < kMinFirmwareVersion) {
    reporter_.add_line("Programmer firmware needs to be >= 1.4");
    return false;
  }
  std::string error;
  uint64_t file_length = 0;
  if (!load_image(path, file_length, error)) {
    reporter_.add_line(platform::windows1252_from_utf8(error));
    return false;
  }
  if (!check_image_length(path, file_length)) return false;

  FlashCommands commands(link_, reporter_, buffer_);
  commands.Flash_WREN();
  commands.Flash_write_2(spi_opcode::kWriteStatus, spi_map::kProtectStatus);
  commands.Flash_WREN();
  if (link_.failed()) return update_failed(nullptr);
  if (!commands.Flash_Erase_all()) {
    if (commands.stopped()) return false;
    return update_failed(link_.failed() ? nullptr : "a block erase did not finish");
  }
  bool stopped = false;
  if (!program_image(commands, stopped)) return stopped ? false : update_failed(nullptr);
  reporter_.status("Done...");
  return true;
}

bool FlashActions::program_image(FlashCommands& commands, bool& stopped) {
  reporter_.status("Writing SPI Flash image...");
  commands.Flash_WREN();
  commands.Flash_write_aai(buffer_[0], buffer_[1], 0);
  for (std::size_t k = 1; k < 16; ++k) commands.Flash_write_aai_next(buffer_[2 * k], buffer_[2 * k + 1]);
  if (link_.failed()) return false;
  for (uint32_t offset = 32; offset < spi_map::kProgramEnd;) {
    // Between two block writes the flash holds whole words, as at the end
    // of a complete update.
    stopped = reporter_.stop_here([offset] {
      return "the SPI flash holds the new image from 0x000000 to 0x" + hex6(offset - 1) + " and is erased from 0x" +
             hex6(offset) + " to 0x" + hex6(spi_map::kProgramEnd - 1);
    });
    if (stopped) return false;
    if (!commands.Flash_write_32(offset)) return false;
    offset += 32;
    reporter_.progress_bar(static_cast<int>(offset * 100 / spi_map::kProgramEnd));
  }
  return true;
}

bool FlashActions::act_SPI_IDExecute() {
  FlashCommands commands(link_, reporter_, buffer_);
  commands.open_frame();
  // Eight opcode bits, 24 ID bits, then the clock the answer lags by.
  const uint32_t captured = link_.shift_capture_bits(bitswap(spi_opcode::kJedecId), 33, true);
  if (link_.failed()) return false;
  char id[8];
  std::snprintf(id, sizeof id, "%06X", static_cast<unsigned>(captured & 0xFFFFFF));
  reporter_.add_line(std::string("SPI Flash ID Code: ") + id);
  commands.close_frame(true);
  return !link_.failed();
}

bool FlashActions::act_chip_serialExecute() {
  FlashCommands commands(link_, reporter_, buffer_);
  commands.open_frame();
  // The read stays open: each byte shift brings the next flash byte.
  link_.shift_capture_bits(read_command_bits(spi_opcode::kRead, spi_map::kSerialAddress), 33, false);
  uint8_t bytes[spi_map::kSerialLength];
  for (uint8_t& b : bytes) b = link_.shift_byte(0);
  if (link_.failed()) return false;
  reporter_.add_line("Chip serial: " + serial_text(bytes));
  link_.tms_step(1);  // Exit1-DR
  link_.tms_step(0);  // Pause-DR
  link_.set_tms(1);
  link_.tck_pulse(5);  // through Update-DR to Test-Logic-Reset
  return !link_.failed();
}

}  // namespace updater
