#pragma once
// Serial flash commands carried as JTAG scans through the FPGA's SPI access
// instruction 0x10.
//
// One pass through the FPGA's data-register column (Capture-DR to Update-DR)
// with that instruction selected is one flash transaction. The software pin
// path (`shift_bits`, `shift_capture_bits`) sends the least significant bit
// first, so every flash byte goes through `bitswap` there; the programmer's
// hardware shifts (`shift_byte`, `shift24`, the 32-byte block write) send the
// most significant bit first as they are. The flash answers one clock late.
//
// Calling order: `Flash_write_aai` opens an AAI chain, which
// `Flash_write_aai_next` and `Flash_write_32` continue with no other command
// in between; any framed command ends the chain on the JTAG side. The flash
// must be write-enabled (`Flash_WREN`) before a status write, a block erase
// and `Flash_write_aai`.

#include <cstdint>
#include <span>

#include "link/bitswap.h"
#include "link/jtag_cable.h"
#include "platform/reporter.h"

namespace updater {

namespace spi_opcode {
inline constexpr uint8_t kWriteStatus = 0x01;
inline constexpr uint8_t kRead = 0x03;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kJedecId = 0x9F;
inline constexpr uint8_t kAaiWord = 0xAD;
inline constexpr uint8_t kBlockErase64k = 0xD8;
}  // namespace spi_opcode

// The flash layout the actions work with.
namespace spi_map {
inline constexpr uint32_t kBufferSize = 0x200000;   // the image buffer: the whole 2 MiB chip
inline constexpr uint32_t kProgramEnd = 0x1C0000;   // erased and programmed: 0 up to here
inline constexpr uint32_t kBlockSize = 0x10000;
inline constexpr int kBlocks = kProgramEnd / kBlockSize;  // 28
inline constexpr uint32_t kSerialAddress = 0x1F0000;
inline constexpr int kSerialLength = 16;
// Block protect bits 0 and 1: the upper 1/8 (0x1C0000 up) is read-only.
inline constexpr uint8_t kProtectStatus = 0x0C;
}  // namespace spi_map

// The bits that send `opcode` and a 3-byte address, each most significant
// bit first (bit 0 of the value goes out first): 32 bits, or 33 with the
// clock a flash's answer lags by.
constexpr uint32_t command_address_bits(uint8_t opcode, uint32_t address) {
  return bitswap(opcode) | (uint32_t{bitswap(static_cast<uint8_t>(address >> 16))} << 8) |
         (uint32_t{bitswap(static_cast<uint8_t>(address >> 8))} << 16) |
         (uint32_t{bitswap(static_cast<uint8_t>(address))} << 24);
}

class FlashCommands {
 public:
  static constexpr uint8_t kSpiAccessInstruction = 0x10;
  // How many more status reads a block erase may stay busy for before the
  // erase is given up. A 64 KiB erase takes well under a second; each read
  // costs about 80 transfers.
  static constexpr int kMaxBusyPolls = 200;

  // `image` is the buffer `Flash_write_32` takes its bytes from.
  FlashCommands(JtagCable& cable, platform::Reporter& reporter, std::span<const uint8_t> image)
      : cable_(cable), link_(cable.link()), reporter_(reporter), image_(image) {}

  // ---- framed commands (from any TAP state to Test-Logic-Reset) ----------------
  void Flash_write_1(uint8_t cmd);
  void Flash_WREN();
  void Flash_write_2(uint8_t b0, uint8_t b1);
  uint8_t Flash_Status();
  void Flash_write_cmd_addr(uint8_t cmd, uint32_t addr);

  // Write enable, erase of the 64 KiB block at `addr`, one status read. A
  // block still busy logs "SPI Status: XX" and is waited for; false if it
  // never got ready.
  bool flash_erase_64k(uint32_t addr);
  // Protects 0x1C0000 up and erases the 28 blocks below it, with progress.
  // False if a block erase failed or a transfer to the programmer failed
  // (the erase stops there), or when a stop was asked between two blocks
  // (then stopped() is true).
  bool Flash_Erase_all();
  bool stopped() const { return stopped_; }

  // ---- the AAI chain ----------------------------------------------------------
  // First word at `addr`; leaves the TAP in Run-Test/Idle with the SPI
  // access instruction still selected.
  void Flash_write_aai(uint8_t b0, uint8_t b1, uint32_t addr);
  // The next word, from Run-Test/Idle back to Run-Test/Idle.
  void Flash_write_aai_next(uint8_t b0, uint8_t b1);
  // 16 further words from `image` bytes offset..offset+31, done by the
  // programmer in one request. False, with nothing sent, for an offset whose
  // 32 bytes are not all inside the image, or when the request failed.
  bool Flash_write_32(uint32_t offset);

  // ---- reading ---------------------------------------------------------------------
  // Opens a frame and sends the read command 0x03 with the 24-bit `address`:
  // from then on the flash sends its bytes from there on, one every eight
  // clocks, across addresses (wrapping at its end), until `end_read`.
  void begin_read(uint32_t address);
  // The next out.size() bytes of the open read, most significant bit first
  // as the flash sends them, in the fastest form the link's mode offers:
  // - standard: one byte shift (0xC1) a byte, a request and a reply each;
  // - fast: a pin stream of two pin bytes a bit (TCK low, then TCK high as a
  //   sample point), so a request of 60 or 61 pin bytes carries 30 bits and
  //   its reply their samples; the stream is cut only at the end of `out`.
  // Bytes read after a failed transfer are 0.
  void read_next(std::span<uint8_t> out);
  // Ends the read: Exit1-DR, then the frame closes to Test-Logic-Reset.
  void end_read();

  // ---- the parts of a frame, for the reads built on it ----------------------------
  // Steps to Shift-DR with the SPI access instruction: chip select is low.
  void open_frame();
  // From Exit1-DR: Update-DR (chip select high), Run-Test/Idle, then
  // Test-Logic-Reset; `second_reset` repeats the reset with TCK set first.
  void close_frame(bool second_reset);

 private:
  void reset_tap();

  JtagCable& cable_;
  ProgrammerLink& link_;
  platform::Reporter& reporter_;
  std::span<const uint8_t> image_;
  bool stopped_ = false;
};

}  // namespace updater
