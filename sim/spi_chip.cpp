/*
 * Simulates the flash clock by clock. Between select() and deselect(), clock() gathers bits into
 * bytes_ while miso() works out the answer bit for the current clock count, so a read is answered
 * during its frame. Commands that change state run in execute(), which deselect() calls once the
 * frame's length is known. The latch, AAI mode, protection and busy countdown persist between
 * frames and decide whether the next command is taken.
 */
#include "sim/spi_chip.h"

#include <algorithm>

namespace updater::sim {

SerialFlashChip::SerialFlashChip(uint32_t jedec_id) : memory_(kSize, 0xFF), jedec_id_(jedec_id & 0xFFFFFF) {
  bytes_.reserve(kKeptBytes);
}

void SerialFlashChip::select() {
  selected_ = true;
  bits_ = 0;
  partial_ = 0;
  bytes_.clear();
}

void SerialFlashChip::clock(bool mosi) {
  if (!selected_) return;
  partial_ = static_cast<uint8_t>((partial_ << 1) | (mosi ? 1 : 0));
  ++bits_;
  if (bits_ % 8 != 0) return;
  // bits_ goes on counting after the eighth byte, so a long read keeps its position; the longest
  // command used here, a first AAI word, needs six bytes.
  if (bytes_.size() < kKeptBytes) bytes_.push_back(partial_);
  // The status shown is the one at the time the read began.
  if (bits_ == 8 && partial_ == kReadStatus) status_snapshot_ = status();
  partial_ = 0;
}

bool SerialFlashChip::miso() const {
  const std::size_t header = read_header_bytes();
  // While the chip is not talking its output floats; the line reads high.
  if (!selected_ || header == 0 || bits_ < 8 * header) return true;
  return answer_bit(bits_ - 8 * header);
}

void SerialFlashChip::deselect() {
  if (!selected_) return;
  selected_ = false;
  const bool executed = execute();
  ++counters_.transactions;
  if (on_transaction) on_transaction(Transaction{bytes_, bits_, executed});
}

std::size_t SerialFlashChip::read_header_bytes() const {
  if (bytes_.empty()) return 0;
  switch (bytes_[0]) {
    case kReadStatus:
    case kJedecId:
      return 1;
    case kRead:
      return 4;
    default:
      return 0;
  }
}

uint32_t SerialFlashChip::address_from(std::size_t first) const {
  // Needs three kept bytes from `first` on. Addresses past the chip fold back: 0x3F0000 becomes
  // 0x1F0000.
  const uint32_t a = (uint32_t{bytes_[first]} << 16) | (uint32_t{bytes_[first + 1]} << 8) | bytes_[first + 2];
  return a % kSize;
}

bool SerialFlashChip::answer_bit(uint64_t position) const {
  const uint64_t index = position / 8;
  const int bit = 7 - static_cast<int>(position % 8);
  uint8_t byte = 0xFF;
  switch (bytes_[0]) {
    case kReadStatus:
      byte = status_snapshot_;
      break;
    case kJedecId:
      byte = static_cast<uint8_t>(jedec_id_ >> (16 - 8 * (index % 3)));
      break;
    case kRead:
      byte = memory_[(address_from(1) + index) % kSize];
      break;
    default:
      break;
  }
  return (byte >> bit) & 1u;
}

bool SerialFlashChip::execute() {
  if (bytes_.empty()) return true;  // selected without a whole byte: nothing to do
  const uint8_t op = bytes_[0];
  const auto refuse = [this] {
    ++counters_.ignored;
    return false;
  };

  if (op == kReadStatus) {
    ++counters_.status_reads;
    // The countdown follows the answer, which used the snapshot: with 2 busy reads set, two status
    // reads show busy, the second clears WEL as it ends, and the third shows ready.
    if (busy_reads_left_ > 0 && --busy_reads_left_ == 0) complete_write();
    return true;
  }
  if (busy()) return refuse();
  // Ending AAI also clears WEL, so an erase or status write sent straight after the last word is
  // refused until a new write enable. This precedes the framing check, so a frame with stray bits
  // ends the mode too.
  if (aai_ && op != kAaiWord) {  // any other command ends the AAI sequence
    aai_ = false;
    complete_write();
  }
  // Reads may end off a byte boundary: a JEDEC ID read of 33 clocks is valid, and its answer has
  // already gone out.
  if (op == kRead || op == kJedecId) return true;
  if (bits_ % 8 != 0) return refuse();

  switch (op) {
    case kWriteEnable:
      wel_ = true;
      return true;
    case kWriteDisable:
      wel_ = false;
      return true;
    case kWriteStatus:
      return write_status() || refuse();
    case kBlockErase64k:
      return erase_block() || refuse();
    case kAaiWord:
      return program_aai_word() || refuse();
    default:
      return refuse();
  }
}

bool SerialFlashChip::write_status() {
  if (!wel_ || bytes_.size() < 2) return false;
  block_protect_ = bytes_[1] & kBlockProtectMask;
  complete_write();
  return true;
}

bool SerialFlashChip::erase_block() {
  if (!wel_ || bytes_.size() < 4) return false;
  const uint32_t block = address_from(1) & ~(kBlockSize - 1);
  if (is_protected(block)) return false;
  std::fill_n(memory_.begin() + block, kBlockSize, uint8_t{0xFF});
  ++counters_.block_erases;
  if (busy_reads_after_erase_ > 0)
    busy_reads_left_ = busy_reads_after_erase_;  // WEL clears when the erase is done
  else
    complete_write();
  return true;
}

bool SerialFlashChip::program_aai_word() {
  uint8_t b0 = 0, b1 = 0;
  // WEL is checked for the first word only; it stays set until the mode ends.
  if (!aai_) {
    if (!wel_ || bytes_.size() < 6) return false;
    const uint32_t address = address_from(1) & ~1u;
    if (is_protected(address)) return false;
    aai_ = true;
    aai_address_ = address;
    b0 = bytes_[4];
    b1 = bytes_[5];
  } else {
    if (bytes_.size() < 3) return false;
    b0 = bytes_[1];
    b1 = bytes_[2];
  }
  program_word(b0, b1);
  return true;
}

void SerialFlashChip::program_word(uint8_t b0, uint8_t b1) {
  // The address is even and protection starts on a block boundary, so one check covers both bytes.
  if (!is_protected(aai_address_)) {
    memory_[aai_address_] &= weakened(aai_address_, b0);  // programming only clears bits
    memory_[aai_address_ + 1] &= weakened(aai_address_ + 1, b1);
    ++counters_.words_programmed;
  }
  aai_address_ = (aai_address_ + 2) % kSize;
}

uint8_t SerialFlashChip::weakened(uint32_t address, uint8_t value) const {
  if (address != lose_bit_at_) return value;
  // For 0xF4 the bits to clear are 0x0B, the lowest is 0x01, and 0xF5 is programmed instead.
  const uint8_t cleared = static_cast<uint8_t>(~value);
  return static_cast<uint8_t>(value | (cleared & -cleared));  // the lowest bit to clear stays 1
}

void SerialFlashChip::complete_write() { wel_ = false; }

uint8_t SerialFlashChip::status() const {
  return static_cast<uint8_t>((busy() ? kBusy : 0) | (wel_ ? kWel : 0) | block_protect_ | (aai_ ? kAai : 0));
}

bool SerialFlashChip::is_protected(uint32_t address) const {
  const int bp = (block_protect_ >> 2) & 7;  // BP3 has no effect on a chip of this size
  if (bp == 0) return false;
  if (bp >= 6) return true;
  // Status 0x04 gives bp 1: 0x200000 >> 5 is 0x10000, so only the last block, from 0x1F0000, is
  // protected.
  const uint32_t protected_size = kSize >> (6 - bp);
  return address % kSize >= kSize - protected_size;
}

// Bypasses the command rules: protection, WEL and the clear-only rule of programming do not apply.
void SerialFlashChip::poke(uint32_t address, std::span<const uint8_t> data) {
  for (std::size_t i = 0; i < data.size(); ++i) memory_[(address + i) % kSize] = data[i];
}

}  // namespace updater::sim
