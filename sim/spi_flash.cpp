/*
 * Connects the simulated flash chip to the TAP as a data register and keeps its contents between
 * runs. Each data-register scan becomes one chip-select period, with shift clocks passed straight
 * to the chip. The constructor reads the options, load() may then replace the memory with a stored
 * image, and apply_stored_options() must follow it so that a given serial wins over the stored
 * one.
 */
#include "sim/spi_flash.h"

#include <algorithm>
#include <vector>

#include "sim/board_file.h"

namespace updater::sim {

// The FPGA's data register for the SPI access instruction: a wire to the
// flash's pins with one register stage on the way back.
class SpiFlash::AccessRegister final : public DataRegister {
 public:
  explicit AccessRegister(SerialFlashChip& chip) : chip_(chip) {}

  void capture() override {
    // Chip select has to fall before the first shift, or the chip would not see the opcode's first
    // bit as part of a transaction.
    chip_.select();
    out_ = true;
  }
  bool tdo() const override { return out_; }
  void shift(bool tdi) override {
    // Sampling before the clock creates the one-clock lag. For a one-byte opcode the chip shows
    // answer bit 0 after 8 clocks, and the ninth shift brings it into `out_`.
    out_ = chip_.miso();  // what the flash showed before this clock
    chip_.clock(tdi);
  }
  void update() override { chip_.deselect(); }

 private:
  SerialFlashChip& chip_;
  bool out_ = true;
};

const char* SpiFlash::options_help() {
  return "  serial=TEXT            chip serial in the SPI flash at 0x1F0000, up to 16 characters\n"
         "                         (default SN-000001; when given, also written over a stored image)\n"
         "  jedec=0xXXXXXX         SPI flash JEDEC ID (default 0xBF2541)\n"
         "  spi_busy_reads=N       status reads the SPI flash stays busy after a block erase (default 0)\n"
         "  spi_lose_bit=0xADDR    a weak byte in the SPI flash: programming the byte at ADDR\n"
         "                         (below 0x200000) leaves the lowest bit it should clear at 1\n";
}

SpiFlash::SpiFlash(KeyValues& kv)
    : register_(std::make_unique<AccessRegister>(chip_)), serial_option_(kv.take("serial")) {
  // The range limits here and below make the narrowing casts lossless.
  chip_.set_jedec_id(static_cast<uint32_t>(kv.take_number_in("jedec", 0xBF2541, 0, 0xFFFFFF)));
  chip_.set_busy_reads(static_cast<uint32_t>(kv.take_number_in("spi_busy_reads", 0, 0, 0xFFFFFFFF)));
  // The chip's size stands for "no weak byte": the option is absent, or refused.
  const uint64_t weak =
      kv.take_number_in("spi_lose_bit", SerialFlashChip::kSize, 0, SerialFlashChip::kSize - 1);
  if (weak < SerialFlashChip::kSize) chip_.set_lose_bit(static_cast<uint32_t>(weak));

  // Only the last problem noted is told, so this one is added only if nothing went wrong before.
  if (serial_option_ && serial_option_->size() > kSerialLength && kv.status())
    kv.note_problem("simulated board option serial=" + *serial_option_ + ": at most 16 characters");
  write_serial(serial_option_.value_or(kDefaultSerial));
}

// Defined here because deleting the register needs the complete AccessRegister type, which the
// header only declares.
SpiFlash::~SpiFlash() = default;

// The TAP keeps a plain pointer, so this object must outlive the TAP's use of it.
void SpiFlash::attach(Tap& tap) { tap.attach(kSpiAccessInstruction, register_.get()); }

// "SN-000001" fills 9 bytes and leaves 7 zeros, which clears any longer serial before it. Text of
// 16 characters leaves no zero, and longer text is cut.
void SpiFlash::write_serial(const std::string& text) {
  std::vector<uint8_t> field(kSerialLength, 0);
  std::copy_n(text.begin(), std::min(text.size(), kSerialLength), field.begin());
  chip_.poke(kSerialAddress, field);
}

Status SpiFlash::load(const std::filesystem::path& dir) {
  const Result<std::vector<uint8_t>> image =
      read_board_file(dir / kImageFile, SerialFlashChip::kSize, FileSize::Exactly);
  if (!image) return image.status();
  if (image->empty()) {  // a fresh chip
    write_serial(kDefaultSerial);
    return {};
  }
  auto memory = chip_.memory();
  // The exact size asked for above is what keeps this copy within the chip's memory.
  std::copy(image->begin(), image->end(), memory.begin());
  return {};
}

void SpiFlash::apply_stored_options() {
  // Without the option nothing is written, so a stored serial is not replaced by the default.
  if (serial_option_) write_serial(*serial_option_);
}

void SpiFlash::save(const std::filesystem::path& dir, BoardFileSet& files) const {
  files.add(dir / kImageFile, chip_.memory());
}

}  // namespace updater::sim
