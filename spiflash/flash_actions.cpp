#include "spiflash/flash_actions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/code_page.h"
#include "platform/file_path.h"
#include "platform/output_file.h"

namespace updater {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Flash bytes up to the first zero byte. Control characters would break the
// log line apart, so they show as '?'.
std::string serial_text(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (b == 0) break;
    // 0x80 and above pass unchanged: 53 4E 0A 00 becomes "SN?".
    text += (b < 0x20 || b == 0x7F) ? '?' : static_cast<char>(b);
  }
  return text;
}

std::string hex6(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(value));
  return text;
}

std::string hex2(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value));
  return text;
}

// "40 s", "19 min", "1 h 10 min": a duration as a user plans with it.
std::string duration_text(double seconds) {
  // Rounded up at both steps, so the wait is not understated: 59.2 s becomes 60 s and shows as 1
  // min, 3601 s as 1 h 1 min.
  const auto whole = static_cast<uint64_t>(std::ceil(seconds));
  if (whole < 60) return std::to_string(whole) + " s";
  const uint64_t minutes = (whole + 59) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

// One family of flashes (manufacturer 0xBF, memory type 0x25) states its size
// by a device code, not as a power of two; this board's flash is one of them.
struct CodedSizeDevice {
  uint8_t code;
  uint32_t size;
};
constexpr uint8_t kCodedSizeManufacturer = 0xBF;
constexpr uint8_t kCodedSizeMemoryType = 0x25;
constexpr CodedSizeDevice kCodedSizeDevices[] = {
    {0x8C, 0x40000},  {0x8D, 0x80000},
    {0x8E, 0x100000}, {0x41, 0x200000},  // 0x41: the flash on this board
    {0x4A, 0x400000}, {0x4B, 0x800000},
};
constexpr uint8_t kMinCapacityCode = 0x10;  // 64 KiB
constexpr uint8_t kMaxCapacityCode = 0x18;  // 16 MiB


}  // namespace

FlashActions::FlashActions(JtagCable& cable, platform::Reporter& reporter)
    : cable_(cable), link_(cable.link()), reporter_(reporter) {}
FlashActions::~FlashActions() = default;

Result<uint64_t> FlashActions::load_image(const std::string& path, std::vector<uint8_t>& image) {
  if (path.empty())
    return Status::failure("Error: no SPI file chosen.");
  std::error_code ec;
  const std::filesystem::path file_name = platform::file_path(path);
  if (!std::filesystem::exists(file_name, ec))
    return Status::failure("Error: the SPI file " + path + " does not exist.");
  // A folder opens on Linux and fails at the first read, while Windows
  // refuses to open it: both say the same.
  if (std::filesystem::is_directory(file_name, ec))
    return Status::failure("Error: cannot read the SPI file " + path + ": " + std::strerror(EISDIR) + ".");
  std::unique_ptr<std::FILE, FileCloser> file(platform::open_file(path, "rb"));
  if (!file)
    return Status::failure("Error: cannot open the SPI file " + path + ": " + std::strerror(errno) + ".");
  const std::size_t n = std::fread(image.data(), 1, image.size(), file.get());
  if (std::ferror(file.get()))
    return Status::failure("Error: cannot read the SPI file " + path + ": " + std::strerror(errno) + ".");
  // Beyond the end of a short file the image is erased flash, never what an
  // earlier, longer file left in the buffer.
  std::fill(image.begin() + static_cast<std::ptrdiff_t>(n), image.end(), uint8_t{0xFF});
  const auto size = std::filesystem::file_size(file_name, ec);
  return ec ? n : std::max<uint64_t>(n, size);
}

// An empty file is far more likely a mistake than a wish to erase the
// flash; a long one is written as far as the flash takes new data.
bool FlashActions::check_image_length(const std::string& path, uint64_t file_length) {
  const std::string shown = platform::windows1252_from_utf8(path);  // as the log shows it
  if (file_length == 0) {
    reporter_.fail_line("Error: the SPI file " + path + " is empty; nothing was erased.");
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
  if (why) reporter_.fail_line(std::string("Error: ") + why + "; the SPI flash update failed.");
  reporter_.status("SPI flash update failed");
  return false;
}

bool FlashActions::act_SPI_updateExecute(const std::string& path, int jtag_version) {
  if (jtag_version < kMinFirmwareVersion) {
    reporter_.fail_line("Programmer firmware needs to be >= 1.4");
    return false;
  }
  const Result<uint64_t> loaded = load_image(path, buffer_);
  if (!loaded) {
    reporter_.fail_line(loaded.cause());
    return false;
  }
  const uint64_t file_length = *loaded;
  if (!check_image_length(path, file_length)) return false;

  FlashCommands commands(cable_, reporter_, buffer_);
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
  reporter_.result_status("Done...");
  return true;
}

bool FlashActions::program_image(FlashCommands& commands, bool& stopped) {
  reporter_.status("Writing SPI Flash image...");
  commands.Flash_WREN();
  commands.Flash_write_aai(buffer_[0], buffer_[1], 0);
  for (std::size_t k = 1; k < 16; ++k) commands.Flash_write_aai_next(buffer_[2 * k], buffer_[2 * k + 1]);
  if (link_.failed()) return false;
  const uint32_t end = program_end();
  for (uint32_t offset = 32; offset < end;) {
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
  // The erase left the rest as the blocks not written would have made it.
  // The bar goes from 0 to 100 as after a whole write, even when no block
  // was written.
  if (end < spi_map::kProgramEnd) {
    if (end == 32) reporter_.progress_bar(0);
    reporter_.progress_bar(100);
  }
  return true;
}

uint32_t FlashActions::program_end() const {
  if (!link_.fast()) return spi_map::kProgramEnd;
  uint32_t end = spi_map::kProgramEnd;
  const auto erased = [this](uint32_t from) {
    return std::all_of(buffer_.begin() + from, buffer_.begin() + from + 32, [](uint8_t b) { return b == 0xFF; });
  };
  while (end > 32 && erased(end - 32)) end -= 32;
  return end;
}

bool FlashActions::act_SPI_IDExecute() {
  FlashCommands commands(cable_, reporter_, buffer_);
  commands.open_frame();
  // Eight opcode bits, 24 ID bits, then the clock the answer lags by.
  const uint32_t captured = cable_.shift_capture_bits(bitswap(spi_opcode::kJedecId), 33, true);
  if (link_.failed()) return false;
  char id[8];
  std::snprintf(id, sizeof id, "%06X", static_cast<unsigned>(captured & 0xFFFFFF));
  reporter_.result_line(kSpiIdLine + std::string(id));
  commands.close_frame(true);
  if (link_.failed()) return false;
  last_id_text_ = id;
  return true;
}

bool FlashActions::act_chip_serialExecute() {
  FlashCommands commands(cable_, reporter_, buffer_);
  commands.open_frame();
  // The read stays open: each byte shift brings the next flash byte.
  cable_.shift_capture_bits(command_address_bits(spi_opcode::kRead, spi_map::kSerialAddress), 33, false);
  uint8_t bytes[spi_map::kSerialLength];
  for (uint8_t& b : bytes) b = cable_.shift_byte(0);
  if (link_.failed()) return false;
  const std::string serial = serial_text(bytes);
  reporter_.result_line(kChipSerialLine + serial);
  cable_.tms_step(1);  // Exit1-DR
  cable_.tms_step(0);  // Pause-DR
  cable_.set_tms(1);
  cable_.tck_pulse(5);  // through Update-DR to Test-Logic-Reset
  if (link_.failed()) return false;
  last_serial_text_ = serial;
  return true;
}

// ---- reading the flash back ----------------------------------------------------------------

Result<uint32_t> FlashActions::flash_size(uint32_t jedec_id) {
  const uint8_t manufacturer = static_cast<uint8_t>(jedec_id >> 16);
  const uint8_t type = static_cast<uint8_t>(jedec_id >> 8);
  const uint8_t code = static_cast<uint8_t>(jedec_id);
  if (manufacturer == kCodedSizeManufacturer && type == kCodedSizeMemoryType)
    for (const CodedSizeDevice& device : kCodedSizeDevices)
      if (device.code == code) return device.size;
  if (code >= kMinCapacityCode && code <= kMaxCapacityCode) return uint32_t{1} << code;
  return Status::failure("its capacity code 0x" + hex2(code) + " is not one from 0x" + hex2(kMinCapacityCode) +
                         " (64 KiB) to 0x" + hex2(kMaxCapacityCode) + " (16 MiB)");
}

// Counts both directions. 16 bytes are 128 bits: 32 transfers in standard mode, but 5 requests and
// 5 replies, so 10, in fast mode.
uint64_t FlashActions::read_transfers(uint64_t length, bool fast) {
  // Standard: a byte shift and its reply a byte. Fast: 30 bits a request,
  // each request with its reply.
  if (!fast) return 2 * length;
  return 2 * ((8 * length + 29) / 30);
}

uint32_t FlashActions::read_jedec_id() {
  FlashCommands commands(cable_, reporter_, buffer_);
  commands.open_frame();
  // Eight opcode bits, 24 ID bits, then the clock the answer lags by.
  const uint32_t captured = cable_.shift_capture_bits(bitswap(spi_opcode::kJedecId), 33, true);
  commands.close_frame(true);
  return captured & 0xFFFFFF;
}

bool FlashActions::read_range(uint32_t address, uint32_t length, const std::string& status_text,
                              const std::function<bool(uint32_t, std::span<const uint8_t>)>& take,
                              const std::function<std::string(uint32_t)>& stop_state, bool& stopped) {
  const bool fast = link_.fast();
  const auto seconds_left = [fast](uint32_t bytes) {
    return static_cast<double>(read_transfers(bytes, fast)) * kSecondsPerTransfer;
  };
  const bool long_read = seconds_left(length) >= kLongReadSeconds;
  // The estimate assumes what a transfer takes; the time left once the read
  // is under way comes from how long it has taken so far.
  const auto started = host_time_();
  if (long_read) {
    reporter_.add_line("Reading " + std::to_string(length) + " bytes of the SPI flash from 0x" + hex6(address) +
                       ": " + std::to_string(read_transfers(length, fast)) + " transfers, estimated at " +
                       duration_text(seconds_left(length)) + " (1 ms a transfer).");
    reporter_.status(status_text + " estimated at " + duration_text(seconds_left(length)));
  } else {
    reporter_.status(status_text);
  }

  FlashCommands commands(cable_, reporter_, buffer_);
  commands.begin_read(address);
  std::vector<uint8_t> chunk(kReadChunk);
  int tenth = 0;
  for (uint32_t done = 0; done < length;) {
    const std::span<uint8_t> bytes = std::span<uint8_t>(chunk).first(std::min(kReadChunk, length - done));
    commands.read_next(bytes);
    if (link_.failed()) return false;  // its owner tells which transfer failed
    if (!take(address + done, bytes)) {
      commands.end_read();
      return false;
    }
    done += static_cast<uint32_t>(bytes.size());
    reporter_.progress_bar(static_cast<int>(uint64_t{done} * 100 / length));
    if (long_read && done < length && uint64_t{done} * 10 / length != static_cast<uint64_t>(tenth)) {
      tenth = static_cast<int>(uint64_t{done} * 10 / length);
      const double so_far = std::chrono::duration<double>(host_time_() - started).count();
      reporter_.status(status_text + " about " + duration_text(so_far * (length - done) / done) + " left");
    }
    // Between two chunks the read may end: a read changes nothing.
    if (done < length && reporter_.stop_here([&] { return stop_state(done); })) {
      commands.end_read();
      stopped = true;
      return false;
    }
  }
  commands.end_read();
  return !link_.failed();
}

bool FlashActions::act_SPI_verifyExecute(const std::string& path, bool padding) {
  std::vector<uint8_t> image(spi_map::kBufferSize);
  const std::string shown = platform::windows1252_from_utf8(path);  // as the log shows it
  const Result<uint64_t> loaded = load_image(path, image);
  if (!loaded) {
    reporter_.fail_line(loaded.cause());
    return false;
  }
  const uint64_t file_length = *loaded;
  if (file_length == 0) {
    reporter_.fail_line("Error: the SPI file " + path + " is empty; nothing to verify.");
    return false;
  }
  const auto file_part = static_cast<uint32_t>(std::min<uint64_t>(file_length, spi_map::kProgramEnd));
  if (file_length > spi_map::kProgramEnd)
    reporter_.add_line("Note: the SPI file " + shown + " holds " + std::to_string(file_length) +
                       " bytes; an update writes its first " + std::to_string(spi_map::kProgramEnd) + " (0x" +
                       hex6(spi_map::kProgramEnd) + "), and only those are compared.");
  // Past the end of the file the image is 0xFF, what the update leaves.
  const uint32_t length = padding ? spi_map::kProgramEnd : file_part;

  uint64_t differing = 0;
  std::optional<uint32_t> first;
  uint8_t first_read = 0;
  const auto compare = [&](uint32_t address, std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == image[address + i]) continue;
      if (!first) {
        first = address + static_cast<uint32_t>(i);
        first_read = bytes[i];
      }
      ++differing;
    }
    return true;
  };
  const auto stop_state = [&](uint32_t done) {
    // After spi-write --verify the flash holds the new image: the verify
    // itself changes nothing.
    return "the verify compared " + std::to_string(done) + " of " + std::to_string(length) + " bytes (" +
           (differing == 0 ? std::string("all equal so far") : std::to_string(differing) + " differing so far") +
           ") and changed nothing in the SPI flash";
  };
  bool stopped = false;
  // A read that fails or stops is shown by the operation's owner.
  if (!read_range(0, length, "Verifying SPI Flash...", compare, stop_state, stopped)) return false;
  if (differing != 0) {
    const uint32_t at = *first;
    const std::string difference = std::to_string(differing) + " of " + std::to_string(length) +
                                   " bytes differ, the first at 0x" + hex6(at) + " (flash 0x" + hex2(first_read) +
                                   ", " + (at < file_part ? "file 0x" : "erased 0x") + hex2(image[at]) + ")";
    reporter_.add_line("Verify failed: " + difference + ".");
    reporter_.failure(difference);
    return false;
  }
  if (length > file_part)
    reporter_.result_line("SPI flash verified: " + std::to_string(file_part) + " bytes match the file and the " +
                       std::to_string(length - file_part) + " after them up to 0x" + hex6(length - 1) +
                       " are erased.");
  else
    reporter_.result_line("SPI flash verified: " + std::to_string(length) + " bytes match.");
  reporter_.result_status("Verified");
  return true;
}

SpiReadResult FlashActions::act_SPI_readExecute(const std::string& path, uint32_t offset,
                                                std::optional<uint32_t> length) {
  const uint32_t id = read_jedec_id();
  if (link_.failed()) return SpiReadResult::Failed;
  const Result<uint32_t> size = flash_size(id);
  reporter_.add_line("SPI Flash ID Code: " + hex6(id) +
                     (size ? ", " + std::to_string(*size) + " bytes" : std::string()));
  if (id == 0 || id == 0xFFFFFF) {
    reporter_.fail_line("Error: no SPI flash answers (its ID reads " + hex6(id) + "); nothing was read.");
    return SpiReadResult::Failed;
  }
  if (!size && !length) {
    reporter_.fail_line("Error: the size of the SPI flash is unknown: " + size.cause() +
                       "; give the length to read. Nothing was read.");
    return SpiReadResult::Failed;
  }
  if (!size)
    reporter_.add_line("Warning: the size of the SPI flash is unknown: " + size.cause() + "; the range given is read.");
  const uint32_t end = size ? *size : kAddressSpace;
  if (offset >= end || (length && *length > end - offset)) {
    const uint64_t last = uint64_t{offset} + (length ? *length : 1) - 1;
    reporter_.fail_line("Error: 0x" + hex6(offset) + " to 0x" + hex6(static_cast<uint32_t>(last)) +
                       " is past the end of the SPI flash (" + std::to_string(end) + " bytes, 0x000000 to 0x" +
                       hex6(end - 1) + "); nothing was read.");
    return SpiReadResult::OutOfRange;
  }
  const uint32_t count = length ? *length : end - offset;

  const std::string shown = platform::windows1252_from_utf8(path);  // as the log shows it
  pending_read_ = std::make_unique<platform::OutputFile>();
  pending_path_ = path;
  platform::OutputFile& file = *pending_read_;
  if (const Status opened = file.open(path); !opened) {
    reporter_.fail_line("Error: " + opened.cause() + "; nothing was read.");
    return SpiReadResult::Failed;
  }
  const auto write = [&](uint32_t, std::span<const uint8_t> bytes) {
    const Status written = file.write(bytes);
    if (!written) reporter_.fail_line("Error: " + written.cause() + ".");
    return written.ok();
  };
  const auto stop_state = [&](uint32_t done) {
    return "the SPI flash is unchanged; " + std::to_string(done) + " of " + std::to_string(count) +
           " bytes were read, and " + path + " was not written";
  };
  bool stopped = false;
  if (!read_range(offset, count, "Reading SPI Flash...", write, stop_state, stopped)) {
    pending_read_.reset();
    return stopped ? SpiReadResult::Stopped : SpiReadResult::Failed;
  }
  reporter_.result_line("Read " + std::to_string(count) + " bytes of the SPI flash from 0x" + hex6(offset) +
                        " into " + shown + ".");
  reporter_.result_status("Done");
  return SpiReadResult::Read;
}

bool FlashActions::commit_read() {
  if (!pending_read_) return false;
  platform::OutputFile& file = *pending_read_;
  // A FIFO that nobody reads waits for its reader; a stop ends the wait.
  const Result<platform::OutputFile::Commit> result = file.commit([this] { return reporter_.stop_requested(); });
  const bool done = result && *result == platform::OutputFile::Commit::Done;
  last_read_bytes_ = done ? file.size() : 0;
  if (!result) {
    reporter_.fail_line("Error: " + result.cause() + ".");
  } else if (!done) {
    const uint64_t went = file.written_in_place();
    reporter_.stopped("the SPI flash is unchanged; all " + std::to_string(file.size()) + " bytes were read, and " +
                      (went == 0 ? pending_path_ + " was not written"
                                 : std::to_string(went) + " of them went into " + pending_path_));
  }
  pending_read_.reset();
  return done;
}

void FlashActions::discard_read() { pending_read_.reset(); }

}  // namespace updater
