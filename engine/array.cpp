// Erase, UROW rewrite, and the FPGA array and RLOCK passes, plain and
// encrypted, of the "erase", "program" and "verify" actions.

#include <array>
#include <bit>
#include <string>

#include "engine/dat_blocks.h"
#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

constexpr bool has_bit(uint32_t flags, int bit) { return (flags >> bit) & 1u; }

constexpr uint32_t kStatusPolls = 16381;
constexpr uint32_t kErasePolls = 262141;
// A plain block is 8 scans of 26 bits, 208 bits in all; an encrypted block is 2 scans of 128, 256
// bits. program_data_present() works out its sizes from the same constants, so its check and the
// loading loops stay in step.
constexpr uint32_t kPlainScanBits = 26;
constexpr uint32_t kPlainScansPerBlock = 8;
constexpr uint32_t kEncScanBits = 128;
constexpr uint32_t kEncScansPerBlock = 2;

// Row-group sizes of the row-select device, from row 0 up:
// 1, 48, 62 x 44, 1, 1, 64 x 44, 48, 1 (5644 rows).
constexpr std::array<uint16_t, 132> make_row_groups() {
  std::array<uint16_t, 132> g{};
  std::size_t i = 0;
  g[i++] = 1;
  g[i++] = 48;
  for (int k = 0; k < 62; ++k) g[i++] = 44;
  g[i++] = 1;
  g[i++] = 1;
  for (int k = 0; k < 64; ++k) g[i++] = 44;
  g[i++] = 48;
  g[i++] = 1;
  return g;
}
// Built at compile time, where writing past the 132 entries would be an error.
constexpr std::array<uint16_t, 132> kRowGroups = make_row_groups();

// Bit 0 is the lowest bit of byte 0. Bit 132 is 16 * 8 + 4, so it lands in byte 16 as bit 4.
void set_vector_bit(std::array<uint8_t, 24>& v, uint32_t bit) { v[bit >> 3] |= uint8_t(1u << (bit & 7)); }

}  // namespace

// ---- actions ------------------------------------------------------------------

void Engine::do_erase() {
  // Set before the erase because urow_program(), called at its end, reads this flag to choose what
  // to write back.
  s.security_flags |= kEraseAction;
  erase_device();
}

void Engine::do_program() {
  const uint32_t f = s.support_flags;
  // Refuse a file that cannot feed every pass before anything is erased:
  // failing halfway would leave the device blank.
  if (!program_data_present(true)) return;

  // Encrypted data is authenticated while the device still holds its old contents; an error here
  // returns before the erase.
  if (has_bit(f, kSupportArray) && has_bit(f, kSupportEncArray)) data_authenticate();
  if (s.error_code) return;
  erase_device();
  if (s.error_code) return;

  if (has_bit(f, kSupportArray)) {
    if (has_bit(f, kSupportEncArray)) {
      array_program_enc();
      if (s.error_code) return;
      // verify_row_half() sends this mode to the device. It is 0 for the check inside a
      // programming run and 3 in do_verify(), so it must be set before each verify pass.
      s.verify_mode = 0;
      array_verify_enc();
      if (s.error_code) return;
      // The RLOCK comes after the array has been verified, so an array that fails its check is
      // never followed by an RLOCK write.
      rlock_program_enc();
    } else {
      array_program();
      if (s.error_code) return;
      s.verify_mode = 0;
      array_verify();
      if (s.error_code) return;
      rlock_program();
    }
    if (s.error_code) return;
  }

  if (has_bit(f, kSupportFlashRom)) {
    if (has_bit(f, kSupportEncFlashRom)) {
      from_program_enc();
    } else {
      from_program();
      if (s.error_code) return;
      from_verify();
    }
    if (s.error_code) return;
  }

  // The four NVM blocks have consecutive bits in support_flags, so n is simply added to the first
  // one's bit number.
  for (uint8_t n = 0; n < 4; ++n) {
    if (!has_bit(f, kSupportNvm0 + n)) continue;
    if (has_bit(f, kSupportEncNvm0 + n)) {
      nvm_program_enc(n);
    } else {
      nvm_program(n);
    }
    if (s.error_code) return;
  }

  if (has_bit(f, kSupportSecurity)) {
    security_program();
  } else {
    silsig_program();
  }
}

// Encrypted FlashROM and NVM parts are passed over here, and program_data_present(false) does not
// ask for their data either. The encrypted array is verified.
void Engine::do_verify() {
  const uint32_t f = s.support_flags;
  if (!program_data_present(false)) return;

  if (has_bit(f, kSupportArray)) {
    s.verify_mode = 3;
    if (has_bit(f, kSupportEncArray)) {
      array_verify_enc();
    } else {
      array_verify();
    }
    if (s.error_code) return;
  }
  if (has_bit(f, kSupportFlashRom) && !has_bit(f, kSupportEncFlashRom)) {
    from_verify();
    if (s.error_code) return;
  }
  for (uint8_t n = 0; n < 4; ++n) {
    if (has_bit(f, kSupportNvm0 + n) && !has_bit(f, kSupportEncNvm0 + n)) {
      nvm_verify(n);
      if (s.error_code) return;
    }
  }
}

// ---- erase and UROW -------------------------------------------------------------

void Engine::erase_device() {
  engine_status("Erase...");

  s.buffer_a.fill(0);
  // Builds the 23-bit selection. The UROW and array alone give 0x4001, sent as bytes 01 40 00;
  // with security and a page mask of 0xFF it is 0x7FC00F, sent as 0F C0 7F. The page mask fills
  // bits 15 to 22, the top of the scan.
  uint32_t select = 1u << 14;  // the UROW, always
  if (has_bit(s.support_flags, kSupportArray)) select |= 1u << 0;
  if (has_bit(s.support_flags, kSupportSecurity)) select |= 0x7u << 1;
  if (has_bit(s.support_flags, kSupportFlashRom)) select |= (dat_read(kBlockPageMask, 0, 1) & 0xFFu) << 15;
  s.buffer_a[0] = uint8_t(select);
  s.buffer_a[1] = uint8_t(select >> 8);
  s.buffer_a[2] = uint8_t(select >> 16);

  // The UROW is erased too: keep its image and cycle count to write back.
  read_urow();

  ir_scan(op_erase, kPauseIr);
  dr_write(23, s.buffer_a.data(), 3);
  poll_erase_status();
  // A failed erase returns before the UROW is written back.
  if (s.error_code) {
    engine_print("\r\nFailed Erase Operation");
    s.error_code = kErrorErase;
    return;
  }

  urow_program();
  if (s.error_code) engine_print("\r\nFailed UROW programming");
}

void Engine::urow_program() {
  engine_status("Programming UROW...");

  s.buffer_a.fill(0xFF);
  // The eight pages are each addressed and then loaded with 128 one bits. A fixed delay follows
  // each page; no status is polled here.
  for (uint8_t page = 0; page < 8; ++page) {
    ir_scan(op_from_address, kPauseIr);
    dr_write(3, &page, 1);
    ir_scan(op_from_program, kPauseIr);
    dr_write(128, s.buffer_a.data(), 5);
    engine_delay(10000);
  }

  const bool erasing = s.security_flags & kEraseAction;
  if (erasing) {
    s.buffer_b.fill(0xFF);
  } else {
    // The count runs 0 to 1022; 1023 is what an erased UROW reads.
    s.cycle_count += 1;
    // A count of 1022 steps to 1023 and wraps to 0. An erased UROW reads 1023, steps to 1024 and
    // becomes 1, its first cycle.
    if (s.cycle_count == 1023) s.cycle_count = 0;
    if (s.cycle_count == 1024) s.cycle_count = 1;
  }

  if ((s.security_flags & kPassKeyZero) && has_bit(s.security_flags, 13)) s.security_flags |= kKeepDesignInfo;

  // During an erase, or when the design information is kept, the checksum and name already in the
  // image stay as they are.
  if (!(s.security_flags & (kEraseAction | kKeepDesignInfo))) {
    s.buffer_b[14] = uint8_t(dat_read(kBlockChecksum, 0, 1));
    s.buffer_b[15] = uint8_t(dat_read(kBlockChecksum, 1, 1));
    // The nine name bytes go to bytes 4 to 12, so the ninth shares byte 12 with the count.
    for (uint32_t i = 0; i < 9; ++i) s.buffer_b[4 + i] = uint8_t(dat_read(kBlockDesignName, i, 1));
  }

  // Byte 12 shares its top two bits with the count. Outside an erase, clear
  // them first: the old count's bits (kept design information) or a ninth
  // name byte with those bits set would otherwise be ORed into the new count.
  if (!erasing) s.buffer_b[12] &= 0x3F;
  // The count has 10 bits: the low two go to the top of byte 12, the other eight to byte 13. A
  // count of 5 puts 0x40 into byte 12 and 1 into byte 13.
  s.buffer_b[12] |= uint8_t((s.cycle_count << 6) & 0xFF);
  s.buffer_b[13] = uint8_t((s.cycle_count >> 2) & 0xFF);
  s.buffer_b[3] |= 0x40;

  ir_scan(op_urow_program, kPauseIr);
  dr_write(128, s.buffer_b.data(), 15);
  poll_status();
  if (s.error_code) {
    // Replaces the timeout code from poll_status(), so the caller learns which stage failed.
    s.error_code = kErrorUrow;
    return;
  }

  prepare_c0();
  ir_scan(op_urow_read, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  dr_read(128, s.buffer_a.data());
  // The row is read back and compared as a whole; any difference counts as a UROW error even
  // though the device reported no fault.
  if (s.buffer_a != s.buffer_b) s.error_code = kErrorUrow;
}

// ---- status polls ---------------------------------------------------------------

bool Engine::poll_until_clear(uint32_t polls, uint32_t delay, uint8_t busy_mask) {
  // The status instruction is loaded once and stays selected for all the reads below. Callers must
  // load their own instruction again after a poll.
  ir_scan(op_status, kRunTestIdle);
  for (uint32_t i = 0; i < polls; ++i) {
    // The delay comes before the read, so the first look is also preceded by a wait.
    engine_delay(delay);
    uint8_t status = 0;
    dr_read(5, &status, nullptr, kRunTestIdle);
    if ((status & busy_mask) == 0) return true;
  }
  return false;
}

// Busy means any of status bits 0, 1 and 3. On success error_code is left alone, so an earlier
// error survives a good poll.
void Engine::poll_status() {
  if (!poll_until_clear(kStatusPolls, 100, 0x0B)) s.error_code = kErrorStatusTimeout;
}

// Looks at bits 0 and 1 only, and waits up to about 160 times longer than poll_status(): 262141
// polls with delay 1000 against 16381 with delay 100.
void Engine::poll_erase_status() {
  if (!poll_until_clear(kErasePolls, 1000, 0x03)) s.error_code = kErrorErase;
}

// ---- row steps ------------------------------------------------------------------

void Engine::first_row() {
  // first_row() sends 2 and next_row() sends 3 to the same two-bit register. Neither sends a row
  // number, so a pass must start with first_row() and step exactly once per row to stay in line
  // with the DAT data.
  uint8_t value = 2;
  ir_scan(op_row_address, kPauseIr);
  dr_write(2, &value, 3);
}

void Engine::next_row() {
  uint8_t value = 3;
  ir_scan(op_row_address, kPauseIr);
  dr_write(2, &value, 3);
}

// Programs the row loaded just before, so a row_data_load call has to come first. A timeout is
// left in error_code for array_rows() to report.
void Engine::program_row() {
  ir_scan(op_array_program, kRunTestIdle);
  idle_clocks(3);
  poll_status();
}

// data_index counts bits and is not reset here, so successive calls walk through the block row by
// row. With a block_count of 10 a row is 80 scans, 2080 bits.
void Engine::row_data_load() {
  ir_scan(op_row_data, kPauseIr);
  for (uint32_t i = 0; i < uint32_t(s.block_count) * kPlainScansPerBlock; ++i) {
    dr_write_dat(kBlockArray, kPlainScanBits, s.data_index, 3);
    s.data_index += kPlainScanBits;
  }
}

void Engine::row_data_load_enc() {
  ir_scan(op_array_enc_data, kPauseIr);
  for (uint32_t i = 0; i < uint32_t(s.block_count) * kEncScansPerBlock; ++i) {
    dr_write_dat(kBlockArray, kEncScanBits, s.data_index, 3);
    // Encrypted scans are each followed by a pause, which the plain load does not have.
    engine_delay(48);
    s.data_index += kEncScanBits;
  }
}

bool Engine::verify_row_half(uint8_t instruction, int32_t row, const char* failure) {
  ir_scan(instruction, kPauseIr);
  dr_write(2, &s.verify_mode, 3);
  engine_delay(1820);
  poll_status();
  uint8_t result = 0;
  if (!s.error_code) {
    // The instruction is loaded again because poll_status() has selected the status register in
    // between.
    ir_scan(instruction, kPauseIr);
    // Zeros go in while the result comes out.
    dr_read(2, &result);
  }
  // A timeout and a nonzero two-bit result are treated alike: both print the row and end as
  // kErrorVerify.
  if (s.error_code || (result & 0x03)) {
    engine_print(failure);
    engine_print_value(uint32_t(row), PrintFormat::Decimal);
    s.error_code = kErrorVerify;
    return false;
  }
  return true;
}

void Engine::verify_row(int32_t row) {
  // The second half is skipped when the first fails, so a bad row prints one message.
  if (!verify_row_half(op_verify0, row, "\r\nVerify 0 failed\r\nRow Number : ")) return;
  verify_row_half(op_verify1, row, "\r\nVerify 1 failed\r\nRow Number : ");
}

void Engine::row_select_vector(int32_t row) {
  // Row 49 passes groups 0 and 1 (1 + 48 rows) and is position 0 of group 2, which sets bits 132
  // and 2. Row 92, the last of that group, has position 43 and k = 0, which sets bits 191, 181,
  // 175 and 2.
  uint32_t before = 0;  // rows in the groups below the row's group
  uint32_t group = 0;
  while (group < kRowGroups.size() && before + kRowGroups[group] - 1 < uint32_t(row)) before += kRowGroups[group++];
  if (group == kRowGroups.size()) return;  // beyond the array: no such row

  const uint32_t size = kRowGroups[group];
  const uint32_t p = uint32_t(row) - before;
  std::array<uint8_t, 24> vector{};
  // Positions from 38 up are counted from the end of the group. As groups have at most 48 rows, k
  // is at most 9 and bit 191 - k never falls below 182, clear of the bits 132 to 169 used for
  // lower positions.
  if (p >= 38) {
    const uint32_t k = size - 1 - p;
    set_vector_bit(vector, 191 - k);
    if (k <= 5) {
      set_vector_bit(vector, 181 - k);
      set_vector_bit(vector, 175 - k);
    }
  } else {
    set_vector_bit(vector, 132 + p);
  }
  // Group numbers run from 0 to 131, just below the position bits.
  set_vector_bit(vector, group);

  ir_scan(op_row_select, kPauseIr);
  dr_write(192, vector.data(), 1);
}

void Engine::row_progress(int32_t row, uint32_t every) {
  if (uint32_t(row) % every != 0) return;
  // Rows count down, so the distance from row_count is the share done: with 1000 rows, row 500
  // gives 50. Row 0 is a multiple of any step, so the pass ends by reporting 100.
  engine_progress((s.row_count - uint32_t(row)) * 100u / s.row_count);
}

// ---- array passes ---------------------------------------------------------------

void Engine::array_rows(bool encrypted, bool verify) {
  // The one loop behind the four array passes. Each row is selected where the device needs it,
  // loaded, then programmed or verified; the first error ends the pass.
  const bool row_select = is_row_select_device() && (s.family_flags & kFamilyRowSelect);
  const std::string_view stop_state =
      verify ? verify_stop_state("the FPGA array is programmed but not verified, and its RLOCK is not programmed")
             : "the FPGA array is erased and partly programmed";
  first_row();
  // The DAT data is read from its start while the rows run from the highest down, so the first
  // bits in the block belong to the last row.
  s.data_index = 0;
  // The row is signed so that the loop can end when it goes below 0.
  for (int32_t r = int32_t(s.row_count) - 1; r >= 0; --r) {
    // A stop is taken between rows, before anything of the next row has been sent.
    if (stop_here(stop_state)) return;
    row_progress(r, encrypted ? 100 : 10);
    if (row_select) row_select_vector(r);
    if (encrypted) {
      row_data_load_enc();
    } else {
      row_data_load();
    }
    // Checked before the row is used, so a failed load is neither programmed nor compared.
    if (s.error_code) return;
    if (verify) {
      verify_row(r);
      if (s.error_code) return;
    } else {
      program_row();
      if (s.error_code) {
        engine_print("\r\nFailed to program FPGA Array at row ");
        engine_print_value(uint32_t(r), PrintFormat::Decimal);
        // Overwrites the timeout code from poll_status() with the one for programming.
        s.error_code = kErrorProgram;
        return;
      }
    }
    next_row();
  }
}

void Engine::array_program() {
  engine_status("Programming FPGA Array...");
  array_rows(false, false);
}

void Engine::array_verify() {
  engine_status("Verifying FPGA Array...");
  array_rows(false, true);
}

void Engine::array_program_enc() {
  engine_status("Programming FPGA Array...");
  // On dual-key devices the key is chosen before aes_init(); the encrypted verify repeats both
  // steps, as it sends the data again from the start.
  if (s.family_flags & kFamilyDualKey) select_key(s.key_select);
  aes_init();
  array_rows(true, false);
}

void Engine::array_verify_enc() {
  engine_status("Verifying FPGA Array...");
  if (s.family_flags & kFamilyDualKey) select_key(s.key_select);
  aes_init();
  array_rows(true, true);
}

void Engine::rlock_program() {
  engine_status("\r\nProgramming RLOCK...");
  // The RLOCK is one row's worth of data in a block of its own, so the index left by the array
  // pass must go back to 0.
  s.data_index = 0;
  ir_scan(op_row_data, kPauseIr);
  for (uint32_t i = 0; i < uint32_t(s.block_count) * kPlainScansPerBlock; ++i) {
    dr_write_dat(kBlockRlock, kPlainScanBits, s.data_index, 3);
    s.data_index += kPlainScanBits;
  }
  // The load loop does not stop on an error; this check keeps a partly loaded row from being
  // programmed.
  if (s.error_code) return;
  ir_scan(op_rlock_program, kRunTestIdle);
  idle_clocks(3);
  poll_status();
  if (s.error_code) {
    engine_print("\r\nFailed to program RLOCK ");
    s.error_code = kErrorProgram;
  }
}

// Same course as rlock_program(), with encrypted scans, a pause after each and one idle clock
// instead of three.
void Engine::rlock_program_enc() {
  engine_status("Programming Rlock...");
  s.data_index = 0;
  ir_scan(op_array_enc_data, kPauseIr);
  for (uint32_t i = 0; i < uint32_t(s.block_count) * kEncScansPerBlock; ++i) {
    dr_write_dat(kBlockRlock, kEncScanBits, s.data_index, 3);
    engine_delay(48);
    s.data_index += kEncScanBits;
  }
  if (s.error_code) return;
  ir_scan(op_rlock_program, kRunTestIdle);
  idle_clocks(1);
  poll_status();  // a failure leaves error 7, without a message
}

// ---- DAT data needed by a pass ----------------------------------------------------

bool Engine::dat_holds(uint8_t block, uint64_t bits) {
  // A part that needs no bits passes without its block being looked up.
  if (bits == 0) return true;
  dat_ptr(block, 0);
  // dat_ptr() is called for the byte count it leaves in dat_avail. The count is widened before it
  // is multiplied, so a large block cannot overflow.
  const uint64_t held = uint64_t(s.dat_avail) * 8;
  if (held >= bits) return true;
  refuse_damaged_image("block " + std::to_string(block) + " holds " + std::to_string(held) + " bits, the device needs " +
                       std::to_string(bits));
  return false;
}

// Checks the sizes of what the coming action will send and stops at the first block that is too
// short. With programming false it leaves out the RLOCK, the security data and the encrypted
// FlashROM and NVM parts, which do_verify() does not use.
bool Engine::program_data_present(bool programming) {
  const uint32_t f = s.support_flags;
  if (has_bit(f, kSupportArray)) {
    const bool enc = has_bit(f, kSupportEncArray);
    // A plain row with a block_count of 10 needs 10 * 26 * 8 = 2080 bits, so 1000 rows need
    // 2,080,000 bits.
    const uint64_t row_bits = uint64_t(s.block_count) * (enc ? kEncScanBits * kEncScansPerBlock
                                                             : kPlainScanBits * kPlainScansPerBlock);
    if (!dat_holds(kBlockArray, row_bits * s.row_count)) return false;
    if (programming && !dat_holds(kBlockRlock, row_bits)) return false;
  }
  if (has_bit(f, kSupportFlashRom) && (programming || !has_bit(f, kSupportEncFlashRom))) {
    // One bit per page: a mask of 0x0F means 4 pages, which need 512 bits plain or 1024 encrypted.
    const uint32_t pages = uint32_t(std::popcount(uint8_t(dat_read(kBlockPageMask, 0, 1))));
    const bool enc = has_bit(f, kSupportEncFlashRom);
    if (!dat_holds(8, uint64_t(pages) * (enc ? 256 : 128))) return false;
  }
  for (uint8_t n = 0; n < 4; ++n) {
    if (!has_bit(f, kSupportNvm0 + n)) continue;
    const bool enc = has_bit(f, kSupportEncNvm0 + n);
    if (!programming && enc) continue;
    if (!nvm_data_present(n, enc)) return false;
  }
  if (programming && has_bit(f, kSupportSecurity)) {
    if (!dat_holds(29, 128)) return false;
    if (has_bit(f, kSupportAesKey) && !dat_holds(30, 128)) return false;
    if (!dat_holds(32, is_family_b() ? 24 : 16)) return false;
  }
  return true;
}

}  // namespace updater::engine
