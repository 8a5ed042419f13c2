#pragma once
// A 2 MiB serial flash chip with AAI word programming, seen from its SPI pins.
//
// What it models, as such chips usually behave:
// - Write-enable latch (WEL): 0x06 sets it, 0x04 clears it; a completed
//   status write, block erase or AAI sequence clears it. Commands that need it
//   are ignored without it.
// - Status register: bit 0 busy, bit 1 WEL, bits 2..5 block protect, bit 6
//   AAI mode. 0x01 writes bits 2..5 (needs WEL); 0x05 reads it.
// - Block protection: BP2..BP0 = n protects the upper 1/2^(6-n) of the chip
//   for n = 1..5 and all of it for 6 and 7 (0x0C: the upper 1/8, 0x1C0000 up).
// - 0xD8 erases a 64 KiB block to 0xFF (refused in a protected block).
// - 0xAD programs one 16-bit word: the first with a 3-byte address (word
//   aligned, bit 0 ignored), later ones without, at the next address.
//   Programming only clears bits. A first word in a protected block is
//   refused; later words that run into one are not programmed, the address
//   still moves on. Any command but 0xAD and 0x05 ends AAI mode (and clears
//   WEL).
// - 0x9F sends the 3-byte JEDEC ID (repeated), 0x03 reads from a 3-byte
//   address on and on, wrapping at the end of the chip; 0x05 repeats status.
// - Optionally an erase keeps the chip busy for a number of status reads
//   (there is no clock in the model); while busy every command but 0x05 is
//   ignored and WEL reads as set.
// - A write command whose chip select rises off a byte boundary, or with too
//   few bytes, is ignored. Bytes beyond a command's length are ignored.
// - Optionally one weak byte (a fault, to see a verify fail): programming the
//   byte at that address loses the lowest bit it should clear, which stays
//   1; a byte programmed as 0xFF clears nothing and loses nothing.
//
// Pin timing (SPI mode 0, seen per clock): `clock(mosi)` is one rising edge;
// `miso()` is the output after the clocks so far. After the 8*L bits of a
// read command's opcode and address, `miso()` shows answer bit 0 (the most
// significant bit of the first answer byte), and one more bit per clock.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace updater::sim {

class SerialFlashChip {
 public:
  static constexpr uint32_t kSize = 0x200000;
  static constexpr uint32_t kBlockSize = 0x10000;

  enum Opcode : uint8_t {
    kWriteStatus = 0x01,
    kRead = 0x03,
    kWriteDisable = 0x04,
    kReadStatus = 0x05,
    kWriteEnable = 0x06,
    kJedecId = 0x9F,
    kAaiWord = 0xAD,
    kBlockErase64k = 0xD8,
  };

  enum StatusBit : uint8_t {
    kBusy = 0x01,
    kWel = 0x02,
    kBlockProtectMask = 0x3C,
    kAai = 0x40,
  };

  // One chip-select period, as the chip saw it when chip select rose.
  struct Transaction {
    std::vector<uint8_t> bytes;  // whole bytes received (the first 8 kept)
    uint64_t bits = 0;           // clocks while selected
    bool executed = false;       // false: a write command that was ignored
  };

  struct Counters {
    uint64_t transactions = 0;
    uint64_t ignored = 0;          // write commands refused (no WEL, busy, framing, protection)
    uint64_t block_erases = 0;
    uint64_t words_programmed = 0;
    uint64_t status_reads = 0;
  };

  explicit SerialFlashChip(uint32_t jedec_id = 0xBF2541);

  // ---- pins --------------------------------------------------------------------
  void select();    // chip select low
  void deselect();  // chip select high: a write command executes now
  void clock(bool mosi);
  bool miso() const;

  // ---- contents and state, for the board and for tests -----------------------------
  std::span<const uint8_t> memory() const { return memory_; }
  std::span<uint8_t> memory() { return memory_; }
  // Copies `data` to `address` (wrapping), as a preloaded chip would hold it.
  void poke(uint32_t address, std::span<const uint8_t> data);
  uint8_t status() const;
  bool write_enabled() const { return wel_; }
  bool aai_active() const { return aai_; }
  bool busy() const { return busy_reads_left_ > 0; }
  bool is_protected(uint32_t address) const;
  uint32_t jedec_id() const { return jedec_id_; }
  void set_jedec_id(uint32_t id) { jedec_id_ = id & 0xFFFFFF; }
  // Status reads an erase stays busy for (0: done at once).
  void set_busy_reads(uint32_t n) { busy_reads_after_erase_ = n; }
  // The weak byte that loses a bit when programmed (`address` < kSize), or
  // none.
  void set_lose_bit(std::optional<uint32_t> address) { lose_bit_at_ = address; }
  const Counters& counters() const { return counters_; }
  // Called at every chip-select rise.
  std::function<void(const Transaction&)> on_transaction;

 private:
  static constexpr std::size_t kKeptBytes = 8;

  uint32_t address_from(std::size_t first) const;
  // Bytes of opcode and address before a read command's answer; 0 for others.
  std::size_t read_header_bytes() const;
  bool answer_bit(uint64_t position) const;
  bool execute();
  bool write_status();
  bool erase_block();
  bool program_aai_word();
  void program_word(uint8_t b0, uint8_t b1);
  // `value` as the byte at `address` takes it: less the lost bit there.
  uint8_t weakened(uint32_t address, uint8_t value) const;
  void complete_write();

  std::vector<uint8_t> memory_;
  uint32_t jedec_id_;
  uint8_t block_protect_ = 0;  // status bits 2..5
  bool wel_ = false;
  bool aai_ = false;
  uint32_t aai_address_ = 0;
  uint32_t busy_reads_after_erase_ = 0;
  uint32_t busy_reads_left_ = 0;
  std::optional<uint32_t> lose_bit_at_;

  bool selected_ = false;
  uint64_t bits_ = 0;
  uint8_t partial_ = 0;
  std::vector<uint8_t> bytes_;
  uint8_t status_snapshot_ = 0;
  Counters counters_;
};

}  // namespace updater::sim
