#include "spiflash/flash_commands.h"

#include <cstdio>
#include <string>


namespace updater {

namespace {

std::string hex_text(const char* format, unsigned value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// What a stop before erasing the block at `end` leaves.
std::string erase_stop_state(uint32_t end) {
  if (end == 0) return "the SPI flash is unchanged; nothing was erased";
  return "the SPI flash is erased from 0x000000 to 0x" + hex_text("%06X", end - 1) +
         "; nothing of the new image is written";
}

}  // namespace

// ---- frame ---------------------------------------------------------------------------

void FlashCommands::reset_tap() {
  cable_.set_tms(1);
  cable_.tck_pulse(5);  // Test-Logic-Reset from any state
}

void FlashCommands::open_frame() {
  cable_.set_tck(1);
  reset_tap();
  for (int tms : {0, 1, 1, 0, 0}) cable_.tms_step(tms);  // Run-Test/Idle ... Shift-IR
  cable_.shift_bits(kSpiAccessInstruction, 8, true);    // ends in Exit1-IR
  for (int tms : {1, 1, 0, 0}) cable_.tms_step(tms);    // Update-IR ... Capture-DR, Shift-DR
}

void FlashCommands::close_frame(bool second_reset) {
  cable_.tms_step(1);  // Update-DR: the flash transaction ends
  cable_.tms_step(0);  // Run-Test/Idle
  reset_tap();
  if (second_reset) {
    cable_.set_tck(1);
    reset_tap();
  }
}

// ---- framed commands -------------------------------------------------------------------

void FlashCommands::Flash_write_1(uint8_t cmd) {
  open_frame();
  cable_.shift_bits(bitswap(cmd), 8, true);
  close_frame(true);
}

void FlashCommands::Flash_WREN() { Flash_write_1(spi_opcode::kWriteEnable); }

void FlashCommands::Flash_write_2(uint8_t b0, uint8_t b1) {
  open_frame();
  cable_.shift_bits(bitswap(b0) | (uint32_t{bitswap(b1)} << 8), 16, true);
  close_frame(true);
}

uint8_t FlashCommands::Flash_Status() {
  open_frame();
  // Eight opcode bits, eight status bits, then the clock the answer lags by.
  const uint32_t captured = cable_.shift_capture_bits(bitswap(spi_opcode::kReadStatus), 17, true);
  close_frame(false);
  return static_cast<uint8_t>(captured & 0xFF);
}

void FlashCommands::Flash_write_cmd_addr(uint8_t cmd, uint32_t addr) {
  open_frame();
  cable_.shift_bits(command_address_bits(cmd, addr), 32, true);
  close_frame(true);
}

bool FlashCommands::flash_erase_64k(uint32_t addr) {
  Flash_WREN();
  Flash_write_cmd_addr(spi_opcode::kBlockErase64k, addr);
  uint8_t s = Flash_Status();
  if ((s & 1) == 0) return true;
  reporter_.add_line("SPI Status: " + hex_text("%02X", s));
  // Over a HID link the erase is normally over before the next exchange. A
  // flash that is slower than that ignores the commands that follow while it
  // is busy, which would leave blocks unerased; so wait for it.
  for (int i = 0; i < kMaxBusyPolls; ++i) {
    s = Flash_Status();
    if ((s & 1) == 0) return true;
  }
  reporter_.add_line("Error: the SPI flash stayed busy after erasing the block at 0x" + hex_text("%06X", addr) +
                     ".");
  return false;
}

bool FlashCommands::Flash_Erase_all() {
  reporter_.status("Erasing Flash...");
  Flash_WREN();
  Flash_write_2(spi_opcode::kWriteStatus, spi_map::kProtectStatus);
  for (int i = 0; i < spi_map::kBlocks; ++i) {
    if (reporter_.stop_here([i] { return erase_stop_state(static_cast<uint32_t>(i) * spi_map::kBlockSize); })) {
      stopped_ = true;
      return false;
    }
    if (!flash_erase_64k(static_cast<uint32_t>(i) * spi_map::kBlockSize)) return false;
    if (link_.failed()) return false;
    reporter_.progress_bar(i * 100 / (spi_map::kBlocks - 1));
  }
  reporter_.status("Done!");
  return true;
}

// ---- AAI chain -------------------------------------------------------------------------

void FlashCommands::Flash_write_aai(uint8_t b0, uint8_t b1, uint32_t addr) {
  open_frame();
  cable_.shift_bits(bitswap(spi_opcode::kAaiWord), 8, false);
  cable_.shift24(addr);
  cable_.shift_byte(b0);
  // b1, then eight more zero bits; the last of them leaves Shift-DR.
  cable_.shift_bits(bitswap(b1), 16, true);
  cable_.tms_step(1);  // Update-DR: the flash programs the word
  cable_.tms_step(0);  // Run-Test/Idle, instruction kept for the next words
}

void FlashCommands::Flash_write_aai_next(uint8_t b0, uint8_t b1) {
  cable_.tms_step(1);  // Select-DR-Scan
  cable_.tms_step(0);  // Capture-DR
  // The byte shift keeps TMS low, so its first clock only takes the TAP to
  // Shift-DR: one don't-care bit in front of 0xAD, b0 and b1.
  cable_.shift_byte(0x56);
  cable_.shift_byte(static_cast<uint8_t>(0x80 | (b0 >> 1)));
  cable_.shift_byte(static_cast<uint8_t>(((b0 << 7) | (b1 >> 1)) & 0xFF));
  cable_.set_tdi(b1 & 1);
  cable_.tms_step(1);  // the last bit of b1, into Exit1-DR
  cable_.tms_step(1);  // Update-DR
  cable_.tms_step(0);  // Run-Test/Idle
}

bool FlashCommands::Flash_write_32(uint32_t offset) {
  if (offset > image_.size() || image_.size() - offset < 32) return false;
  return cable_.write_block32(image_.subspan(offset).first<32>());
}

// ---- reading -------------------------------------------------------------------------

void FlashCommands::begin_read(uint32_t address) {
  open_frame();
  cable_.shift_bits(command_address_bits(spi_opcode::kRead, address), 33, false);  // stays in Shift-DR
}

void FlashCommands::read_next(std::span<uint8_t> out) {
  if (!link_.fast()) {
    for (uint8_t& b : out) b = cable_.shift_byte(0);
    return;
  }
  // TMS low keeps the TAP in Shift-DR; TDI means nothing to the flash while
  // it answers. TDO changes at the falling edge, so the sample after the
  // rising one holds the bit that pulse brings.
  for (std::size_t bit = 0; bit < out.size() * 8; ++bit) cable_.pulse_sampled();
  cable_.sync();
  for (uint8_t& b : out) {
    unsigned v = 0;
    for (int bit = 0; bit < 8; ++bit) v = (v << 1) | (cable_.take_tdo() ? 1u : 0u);
    b = static_cast<uint8_t>(v);
  }
}

void FlashCommands::end_read() {
  cable_.tms_step(1);  // Exit1-DR
  close_frame(false);
}

}  // namespace updater
