#pragma once
// The serial flash behind the FPGA: "Update SPI Flash", "Read SPI ID Code"
// and "Read Chip Serial (from flash)".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/jtag_cable.h"
#include "platform/reporter.h"
#include "platform/result.h"
#include "spiflash/flash_commands.h"

namespace updater {

// How a read of the flash into a file ended.
enum class SpiReadResult { Read, Failed, Stopped, OutOfRange };

namespace platform {
class OutputFile;
}

// How "Read SPI ID Code" and "Read Chip Serial" start their result lines.
inline constexpr const char* kSpiIdLine = "SPI Flash ID Code: ";
inline constexpr const char* kChipSerialLine = "Chip serial: ";

class FlashActions {
 public:
  // The update needs programmer firmware 1.4 or later (the block write).
  static constexpr int kMinFirmwareVersion = 4;
  // Reads go a chunk at a time: between two chunks the progress moves and a
  // stop may end the read. 4080 bytes are 272 times 15 bytes, the 120 bits
  // of four full fast-mode requests: a chunk's samples are taken without a
  // request cut short.
  static constexpr uint32_t kReadChunk = 4080;
  // What one transfer takes on real hardware (a full-speed USB control
  // transfer), for the time a read is estimated to take.
  static constexpr double kSecondsPerTransfer = 0.001;
  // A read estimated to take this long or longer logs its estimate first.
  static constexpr double kLongReadSeconds = 10;
  // 3-byte addresses reach 16 MiB.
  static constexpr uint32_t kAddressSpace = 0x1000000;

  FlashActions(JtagCable& cable, platform::Reporter& reporter);
  // The host's own clock, which a read's time left is measured on; tests
  // give their own.
  using HostTime = std::function<std::chrono::steady_clock::time_point()>;
  void set_host_time(HostTime time) { host_time_ = std::move(time); }
  ~FlashActions();
  FlashActions(const FlashActions&) = delete;
  FlashActions& operator=(const FlashActions&) = delete;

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
  // What the last successful "Read SPI ID Code" or "Read Chip Serial" read,
  // as its result line shows it ("BF2541"; the serial in the window's
  // code page).
  const std::string& last_id_text() const { return last_id_text_; }
  const std::string& last_serial_text() const { return last_serial_text_; }
  // "Verify SPI Flash": reads back what the update writes from the file at
  // `path` (its first min(size, 0x1C0000) bytes, flash address = file
  // offset) and logs the first differing address and how many bytes
  // differ, or that all match. With `padding` the rest of the programmable
  // area, up to 0x1C0000, must be erased (0xFF) too, as the update leaves it
  // after a short file. False when a byte differs, the file cannot be read,
  // a transfer failed, or a stop was asked between two chunks.
  bool act_SPI_verifyExecute(const std::string& path, bool padding);
  // Reads the flash into the file at `path`: `length` bytes from `offset`
  // on, or without a length the rest of the chip, whose size comes from its
  // JEDEC identification. A range past the chip is refused before anything
  // is read. A read that succeeds leaves its file pending: the owner of the
  // operation puts it in place with commit_read once the operation's last
  // transfer has gone through (it takes the place of an older file then),
  // or drops it with discard_read; a failed or stopped read leaves none.
  // Links and special files: see platform::OutputFile.
  SpiReadResult act_SPI_readExecute(const std::string& path, uint32_t offset, std::optional<uint32_t> length);
  // False, with its log line, when the pending file cannot be put in place,
  // or, with the stop state, when a stop ended the wait for a FIFO's reader.
  bool commit_read();
  void discard_read();
  // The bytes the last read put into its file, once committed.
  uint64_t last_read_bytes() const { return last_read_bytes_; }

  // The size of a flash from its JEDEC identification (manufacturer, memory
  // type, capacity): 2^N bytes for a capacity code N from 0x10 (64 KiB) to
  // 0x18 (16 MiB, as far as 3-byte addresses reach), or the size the
  // family 0xBF25 states by its device code (0xBF2541: 2 MiB). Otherwise a
  // failure that says why.
  static Result<uint32_t> flash_size(uint32_t jedec_id);
  // The transfers a read of `length` bytes takes in the given link mode,
  // besides the few that open and close it.
  static uint64_t read_transfers(uint64_t length, bool fast);

  // The image as the last update loaded it.
  std::span<const uint8_t> buffer() const { return buffer_; }

 private:
  // Reads up to 2 MiB of the file into `image`, the rest 0xFF, and gives
  // the file's length; fails with the log line if the file cannot be read.
  Result<uint64_t> load_image(const std::string& path, std::vector<uint8_t>& image);
  // Refuses an empty image; warns of the part of a long one not written.
  bool check_image_length(const std::string& path, uint64_t file_length);
  // False when a block write failed, or with `stopped` set when a stop was
  // asked between two blocks.
  bool program_image(FlashCommands& commands, bool& stopped);
  // Where the block writes end. Standard mode writes the whole area. Fast
  // mode ends the AAI chain after the last 32-byte block that is not all
  // 0xFF: the erase leaves the rest as writing it would, in far fewer
  // transfers.
  uint32_t program_end() const;
  // Ends the update as failed; `why` is logged unless it is null.
  bool update_failed(const char* why);
  // The JEDEC identification, as "Read SPI ID Code" reads it.
  uint32_t read_jedec_id();
  // Reads `length` bytes from `address` on with one read command, a chunk
  // at a time. Each chunk goes to `take` with its address; then the
  // progress moves, the status text (`status_text`) tells the time left
  // now and then on a long read, and a stop may end the read, with the
  // state that `stop_state` tells from the bytes read so far. False when a
  // transfer failed, or with `stopped` set on a stop.
  bool read_range(uint32_t address, uint32_t length, const std::string& status_text,
                  const std::function<bool(uint32_t address, std::span<const uint8_t> bytes)>& take,
                  const std::function<std::string(uint32_t done)>& stop_state, bool& stopped);

  JtagCable& cable_;
  ProgrammerLink& link_;
  platform::Reporter& reporter_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(spi_map::kBufferSize, 0);
  std::unique_ptr<platform::OutputFile> pending_read_;  // the file a read goes to, until it is put in place
  std::string pending_path_;                           // its name, as the user gave it
  uint64_t last_read_bytes_ = 0;
  HostTime host_time_ = [] { return std::chrono::steady_clock::now(); };
  std::string last_id_text_;
  std::string last_serial_text_;
};

}  // namespace updater
