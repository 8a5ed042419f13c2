#pragma once
// The serial flash behind the FPGA, reached through its SPI access
// instruction 0x10.
//
// While that instruction is selected, one pass through the data-register
// column is one flash transaction: chip select falls at Capture-DR and rises
// at Update-DR (where a write command executes). Each Shift-DR clock moves
// TDI into the flash; the flash's output reaches TDO through one register
// stage of the FPGA, so it comes back one clock late. With L command and
// address bytes, the host sees answer bit j (most significant bit of the
// first answer byte is j = 0) in its sample after Shift-DR clock 8L+2+j.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/result.h"
#include "sim/options.h"
#include "sim/spi_chip.h"
#include "sim/tap.h"

namespace updater::sim {

class BoardFileSet;

class SpiFlash {
 public:
  static constexpr uint8_t kSpiAccessInstruction = 0x10;
  static constexpr uint32_t kSerialAddress = 0x1F0000;
  static constexpr std::size_t kSerialLength = 16;
  static constexpr const char* kImageFile = "spi-flash.bin";
  static constexpr const char* kDefaultSerial = "SN-000001";

  static const char* options_help();
  // Takes its options from `kv`; a bad value is noted there.
  explicit SpiFlash(KeyValues& kv);
  ~SpiFlash();
  SpiFlash(const SpiFlash&) = delete;
  SpiFlash& operator=(const SpiFlash&) = delete;

  // Routes the FPGA's SPI access instruction to this flash.
  void attach(Tap& tap);
  // The flash image kept between runs in the board folder (raw, 2 MiB), as
  // the folder holds it: a missing file is a fresh chip with the default
  // serial. The serial= option is applied apart, after it.
  Status load(const std::filesystem::path& dir);
  void save(const std::filesystem::path& dir, BoardFileSet& files) const;
  // Writes what the options say the flash stores (the chip serial).
  void apply_stored_options();

  // The chip itself: contents, status, counters.
  SerialFlashChip& chip() { return chip_; }
  const SerialFlashChip& chip() const { return chip_; }

  // Writes the 16-byte serial field at 0x1F0000: the text, then zero bytes.
  void write_serial(const std::string& text);

 private:
  class AccessRegister;

  SerialFlashChip chip_;
  std::unique_ptr<AccessRegister> register_;
  std::optional<std::string> serial_option_;
};

}  // namespace updater::sim
