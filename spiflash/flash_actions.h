#pragma once
// The serial flash behind the FPGA: "Update SPI Flash", "Read SPI ID Code"
// and "Read Chip Serial (from flash)".

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/programmer_link.h"
#include "platform/reporter.h"
#include "spiflash/flash_commands.h"

namespace updater {

class FlashActions {
 public:
  // The update needs programmer firmware 1.4 or later (the block write).
  static constexpr int kMinFirmwareVersion = 4;

  FlashActions(ProgrammerLink& link, platform::Reporter& reporter) : link_(link), reporter_(reporter) {}

  // Each returns false when the operation failed: a failure of the flash is
  // logged here, a failed transfer is left to the owner of the link's
  // operation, which knows which one it was.
  // Writes the first 0x1C0000 bytes of the file at `path` into the flash; a
  // shorter file is completed with 0xFF, the erased value. An empty file is
  // refused before anything is sent; of a longer one, the bytes past
  // 0x1C0000 are left out with a warning line. A stop asked between two
  // blocks of the erase or the write ends the update there.
  bool act_SPI_updateExecute(const std::string& path, int jtag_version);
  bool act_SPI_IDExecute();
  bool act_chip_serialExecute();

  // The image as the last update loaded it.
  std::span<const uint8_t> buffer() const { return buffer_; }

 private:
  // Reads up to 2 MiB of the file into `buffer_`, the rest 0xFF, and tells
  // the file's length. False with the log line in `error` if the file cannot
  // be read.
  bool load_image(const std::string& path, uint64_t& file_length, std::string& error);
  // Refuses an empty image; warns of the part of a long one not written.
  bool check_image_length(const std::string& path, uint64_t file_length);
  // False when a block write failed, or with `stopped` set when a stop was
  // asked between two blocks.
  bool program_image(FlashCommands& commands, bool& stopped);
  // Ends the update as failed; `why` is logged unless it is null.
  bool update_failed(const char* why);

  ProgrammerLink& link_;
  platform::Reporter& reporter_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(spi_map::kBufferSize, 0);
};

}  // namespace updater
