// Everything the "program" and "verify" actions handle besides the FPGA
// array: authentication of encrypted array data, the FlashROM pages, the NVM
// blocks, the security register with pass key and AES key, and the SILSIG.

#include <string>

#include "engine/dat_blocks.h"
#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

constexpr uint32_t kNvmPageWords = 32;
constexpr uint32_t kNvmPolls = 10000;
// Encrypted NVM: 16 data scans of 128 bits and one completion scan per page.
constexpr uint32_t kNvmEncScansPerPage = 16;

constexpr const char* kFlashRomPartlyProgrammed = "the FlashROM is erased and partly programmed";

std::string nvm_stop_state(uint8_t n) { return "NVM block " + std::to_string(n) + " is partly programmed"; }

}  // namespace

// ---- authentication of encrypted array data ------------------------------------------

void Engine::data_authenticate() {
  engine_status("Performing Data Authentication...");
  if (s.family_flags & kFamilyDualKey) select_key(s.key_select);
  aes_init();
  first_row();
  s.data_index = 0;
  for (int32_t r = int32_t(s.row_count) - 1; r >= 0; --r) {
    if (stop_here("nothing was changed; the data authentication did not finish")) return;
    row_progress(r, 100);
    row_data_load_enc();
    if (s.error_code) return;
    auth_status_check();
    if (s.error_code) return;
  }
  auth_status_check();
}

void Engine::auth_status_check() {
  ir_scan(op_status, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  uint8_t status = 0;
  dr_read(5, &status);
  if (status & 0x08) {
    s.error_code = kErrorAuthentication;
    engine_print("\r\nFailed to authenticate the encrypted data.\r\n");
  }
}

// ---- FlashROM ------------------------------------------------------------------------

void Engine::from_select_page(uint8_t page) {
  ir_scan(op_from_address, kPauseIr);
  tap_goto(kShiftDr);
  shift_in(0, 3, &page, true);
  tap_goto(kUpdate);
}

// Plain pages go from page 7 down, the highest selected page first in the data.
void Engine::from_program() {
  engine_print("\r\nProgramming FlashROM...");
  s.data_index = 0;
  const uint8_t mask = uint8_t(dat_read(kBlockPageMask, 0, 1));
  for (int page = 7; page >= 0; --page) {
    if (!(mask & (1u << page))) continue;
    if (stop_here(kFlashRomPartlyProgrammed)) return;
    from_select_page(uint8_t(page));
    ir_scan(op_from_program, kPauseIr);
    dr_write_dat(kBlockFromData, 128, s.data_index, 5);
    s.data_index += 128;
    poll_status();
    if (s.error_code) return;
  }
}

void Engine::from_verify() {
  engine_print("\r\nVerifying FlashROM...");
  prepare_c0();
  s.data_index = 0;
  const uint8_t mask = uint8_t(dat_read(kBlockPageMask, 0, 1));
  for (int page = 7; page >= 0; --page) {
    if (!(mask & (1u << page))) continue;
    if (stop_here(verify_stop_state("the FlashROM is programmed but not verified"))) return;
    from_select_page(uint8_t(page));
    ir_scan(op_from_verify, kPauseIr);
    dr_write_dat(kBlockFromData, 128, s.data_index, 3);
    engine_delay(138);
    poll_status();
    if (s.error_code) return;
    ir_scan(op_from_verify, kPauseIr);
    dr_read(128, s.buffer_a.data());
    if ((s.buffer_a[0] & 0x03) != 0x03) {
      s.error_code = kErrorFlashRomVerify;
      return;
    }
    s.data_index += 128;
  }
}

// Encrypted pages go from page 0 up; the page number travels inside the
// encrypted data, so none is shifted.
void Engine::from_program_enc() {
  engine_print("\r\nProgramming FlashROM...");
  if (s.family_flags & kFamilyDualKey) select_key(0);
  s.data_index = 0;
  const uint8_t mask = uint8_t(dat_read(kBlockPageMask, 0, 1));
  for (int page = 0; page < 8; ++page) {
    if (!(mask & (1u << page))) continue;
    if (stop_here(kFlashRomPartlyProgrammed)) return;
    aes_init();
    ir_scan(op_from_enc_data, kPauseIr);
    dr_write_dat(kBlockFromData, 128, s.data_index, 1);
    engine_delay(48);
    s.data_index += 128;
    ir_scan(op_from_enc_program, kPauseIr);
    dr_write_dat(kBlockFromData, 128, s.data_index, 5);
    s.data_index += 128;
    poll_status();
    if (s.error_code) return;
  }
}

// ---- NVM -----------------------------------------------------------------------------

uint32_t Engine::nvm_segment_address(uint8_t n, uint32_t segment) {
  const uint32_t bit = 22 * segment;
  const uint8_t bytes = uint8_t(((bit & 7) + 29) >> 3);
  return (dat_read(nvm_addresses(n), bit >> 3, bytes) >> (bit & 7)) & 0x3FFFFF;
}

// The access data is taken as 3-bit fields packed back to back, segment s at
// bit 3s, as the byte offset (3s) >> 3 suggests; the field lands in bits 2 to
// 4 of the program scan. For segment 0 this is the same value as the low
// bits of the block's first byte.
uint8_t Engine::nvm_segment_access(uint8_t n, uint32_t segment) {
  const uint32_t bit = 3 * segment;
  return uint8_t(((dat_read(nvm_access(n), bit >> 3, 2) >> (bit & 7)) & 0x07) << 2);
}

// Address register image in buffer_b: bit 12 set, the address in bits 13 to 34.
void Engine::nvm_address_image(uint32_t address) {
  s.buffer_b.fill(0);
  const uint64_t image = (uint64_t{1} << 12) | (uint64_t{address & 0x3FFFFF} << 13);
  for (int i = 0; i < 5; ++i) s.buffer_b[i] = uint8_t(image >> (8 * i));
}

void Engine::nvm_set_address(uint32_t address) {
  nvm_address_image(address);
  ir_scan(op_nvm_address, kPauseIr);
  dr_write(35, s.buffer_b.data(), 3);
  engine_delay(20);
}

// Reads the address register until its busy bits (33 and 34) clear.
bool Engine::nvm_wait_ready(uint32_t polls, uint8_t clocks_first) {
  for (uint32_t i = 0; i < polls; ++i) {
    idle_clocks(clocks_first);
    engine_delay(100);
    dr_read(35, s.buffer_a.data(), s.buffer_b.data());
    if ((s.buffer_a[4] & 0x06) == 0) return true;
  }
  s.error_code = kErrorStatusTimeout;
  return false;
}

bool Engine::nvm_program_page(uint8_t access) {
  ir_scan(op_nvm_program, kPauseIr);
  dr_write(5, &access, 3);
  for (uint32_t i = 0; i < kNvmPolls; ++i) {
    engine_delay(100);
    uint8_t status = 0;
    dr_read(5, &status, &access);
    if ((status & 0x1C) == 0) return true;
  }
  s.error_code = kErrorStatusTimeout;
  return false;
}

void Engine::nvm_program(uint8_t n) {
  engine_print("\r\nProgramming NVM block ");
  engine_print_value(n, PrintFormat::Decimal);
  s.data_index = 0;
  const uint32_t segments = dat_read(nvm_segment_count(n), 0, 2);
  for (uint32_t seg = 0; seg < segments; ++seg) {
    const uint32_t words = dat_read(nvm_word_counts(n), 4 * seg, 4);
    const uint8_t access = nvm_segment_access(n, seg);
    nvm_set_address(nvm_segment_address(n, seg));
    if (!nvm_wait_ready(kNvmPolls, 3)) return;

    ir_scan(op_nvm_data, kPauseIr);
    for (uint32_t w = 1; w <= words; ++w) {
      if (w % 100 == 0) engine_print(".");
      dr_write_dat(nvm_data(n), 32, s.data_index, 3);
      engine_delay(5);
      s.data_index += 32;
      if (w % kNvmPageWords == 0) {
        if (!nvm_program_page(access)) return;
        if (stop_here(nvm_stop_state(n))) return;
      }
      ir_scan(op_nvm_data, kPauseIr);
    }
    // A last page of fewer than 32 words is programmed too; without this
    // step its words would stay in the device's page buffer and be lost.
    if (words % kNvmPageWords != 0 && !nvm_program_page(access)) return;
  }
}

void Engine::nvm_verify(uint8_t n) {
  engine_print("\r\nVerifying NVM block ");
  engine_print_value(n, PrintFormat::Decimal);
  s.data_index = 0;
  const uint32_t segments = dat_read(nvm_segment_count(n), 0, 2);
  for (uint32_t seg = 0; seg < segments; ++seg) {
    uint32_t page = nvm_segment_address(n, seg) >> 8;
    const uint32_t words = dat_read(nvm_word_counts(n), 4 * seg, 4);
    uint32_t k = 0;
    // Words are read from offset 0 of the segment's first page.
    for (uint32_t w = 0; w < words; ++w) {
      if (w % 100 == 0) engine_print(".");
      if (w % kNvmPageWords == 0 && w != 0) {
        if (stop_here(verify_stop_state(nvm_stop_state(n)))) return;
        page += 1;
        for (int i = 0; i < 32; ++i) {
          ir_scan(op_nvm_read, kPauseIr);
          dr_write(35, nullptr, 3);
        }
      }
      nvm_set_address((page << 8) | ((k % kNvmPageWords) << 2));
      if (!nvm_wait_ready(kNvmPolls + 1, 0)) return;

      const uint32_t expected = dat_read(nvm_data(n), s.data_index >> 3, 4);
      ir_scan(op_nvm_read, kPauseIr);
      dr_write(35, nullptr, 3);
      engine_delay(30);
      if (!nvm_read_matches(expected)) return;
      k += 1;
      s.data_index += 32;
    }
  }
}

bool Engine::nvm_read_matches(uint32_t expected) {
  for (uint32_t i = 0; i <= kNvmPolls; ++i) {
    dr_read(35, s.buffer_a.data());
    const uint32_t word = uint32_t(s.buffer_a[0]) | uint32_t(s.buffer_a[1]) << 8 | uint32_t(s.buffer_a[2]) << 16 |
                          uint32_t(s.buffer_a[3]) << 24;
    if (word == expected) return true;
  }
  s.error_code = kErrorStatusTimeout;
  return false;
}

// One encrypted scan that also brings the device's status back; bit 4 of the
// first byte reports a failure.
bool Engine::nvm_enc_scan(uint8_t instruction, uint8_t block, uint32_t start_bit, uint32_t delay) {
  ir_scan(instruction, kPauseIr);
  tap_goto(kShiftDr);
  dat_shift_capture(block, 128, start_bit, s.buffer_a.data());
  tap_goto(kRunTestIdle);
  idle_clocks(3);
  engine_delay(delay);
  if (s.buffer_a[0] & 0x10) {
    s.error_code = kErrorNvmEncrypted;
    return false;
  }
  return true;
}

void Engine::nvm_program_enc(uint8_t n) {
  engine_print("\r\nProgramming NVM block ");
  engine_print_value(n, PrintFormat::Decimal);
  if (s.family_flags & kFamilyDualKey) select_key(0);
  aes_init();
  s.data_index = 0;
  uint32_t commit_index = 0;
  const uint32_t segments = dat_read(nvm_segment_count(n), 0, 2);
  for (uint32_t seg = 0; seg < segments; ++seg) {
    const uint32_t pages = dat_read(nvm_word_counts(n), 4 * seg, 4) / kNvmPageWords;
    aes_init();
    for (uint32_t i = 1; i <= pages; ++i) {
      if (stop_here(nvm_stop_state(n))) return;
      if (i % 100 == 0) engine_print(".");
      for (uint32_t scan = 0; scan < kNvmEncScansPerPage; ++scan) {
        if (!nvm_enc_scan(op_nvm_enc_data, nvm_data(n), s.data_index, 10000)) return;
        s.data_index += 128;
      }
      if (!nvm_enc_scan(op_nvm_enc_commit, nvm_access(n), commit_index, 10030)) return;
      commit_index += 128;
    }
  }
}

bool Engine::nvm_data_present(uint8_t n, bool encrypted) {
  const uint32_t segments = dat_read(nvm_segment_count(n), 0, 2);
  if (!dat_holds(nvm_word_counts(n), uint64_t(segments) * 32)) return false;
  if (!dat_holds(nvm_addresses(n), uint64_t(segments) * 22)) return false;
  uint64_t words = 0, pages = 0;
  for (uint32_t seg = 0; seg < segments; ++seg) {
    const uint32_t w = dat_read(nvm_word_counts(n), 4 * seg, 4);
    words += w;
    pages += w / kNvmPageWords;
  }
  if (!encrypted) return dat_holds(nvm_data(n), words * 32);
  return dat_holds(nvm_data(n), pages * kNvmEncScansPerPage * 128) && dat_holds(nvm_access(n), pages * 128);
}

// ---- security ------------------------------------------------------------------------

void Engine::security_program() {
  engine_print("\r\nProgramming Security...");
  passkey_program();
  if (s.error_code) return;
  if (s.support_flags & (1u << kSupportAesKey)) {
    aes_key_program();
    if (s.error_code) return;
  }
  // Ask again with the key just written: a match remembered from the entry
  // check says nothing about the key the device holds now, and writing the
  // lock bits under a key the device does not take would lock the user out.
  s.security_flags &= ~kPassKeyMatched;
  check_pass_key();
  if (!(s.security_flags & kPassKeyMatched)) {
    s.error_code = kErrorPassKey;
    return;
  }
  security_register_program();
}

void Engine::passkey_program() {
  ir_scan(op_passkey_program, kPauseIr);
  dr_write_dat(kBlockPassKey, 128, 0, 3);
  poll_status();
}

void Engine::aes_key_program() {
  if (s.family_flags & kFamilyDualKey) select_key(0);
  ir_scan(op_aes_key_program, kPauseIr);
  dr_write_dat(kBlockAesKey, 128, 0, 15);
  poll_status();
  if (s.error_code) return;
  check_aes_mac();
}

void Engine::security_register_program() {
  const uint32_t silsig = dat_read(kBlockSilsig, 0, 4);
  s.buffer_a.fill(0);
  uint32_t bits = 0;
  std::array<uint8_t, 7> compare_mask{};
  if (is_family_b()) {
    bits = 56;
    const uint32_t lock = dat_read(kBlockUserLock, 0, 3);
    s.buffer_a[0] = uint8_t(lock);
    s.buffer_a[1] = uint8_t(lock >> 8) | 0x80;
    s.buffer_a[2] = uint8_t(lock >> 16) & 0x3F;
    for (int i = 0; i < 4; ++i) s.buffer_a[3 + i] = uint8_t(silsig >> (8 * i));
    compare_mask = {0xFF, 0xFF, 0x3F, 0xFF, 0xFF, 0xFF, 0xFF};
  } else {
    bits = 44;
    const uint32_t lock = dat_read(kBlockUserLock, 0, 2);
    s.buffer_a[0] = uint8_t(lock) | 0x08;
    // The lock has 12 bits, so only bits 8 and 9 of it belong in this byte
    // (10 and 11 are written as 0); bits 12 to 15 of the 2-byte field would
    // land on the SILSIG's low bits.
    s.buffer_a[1] = uint8_t((lock >> 8) & 0x03) | uint8_t(silsig << 4);
    s.buffer_a[2] = uint8_t(silsig >> 4);
    s.buffer_a[3] = uint8_t(silsig >> 12);
    s.buffer_a[4] = uint8_t(silsig >> 20);
    s.buffer_a[5] = uint8_t(silsig >> 28);
    compare_mask = {0xFF, 0xF3, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
  }

  ir_scan(op_security_program, kPauseIr);
  dr_write(bits, s.buffer_a.data(), 3);
  poll_status();
  if (s.error_code) return;

  ir_scan(op_security_read, kRunTestIdle);
  idle_clocks(3);
  s.buffer_b.fill(0);
  dr_read(bits, s.buffer_b.data());
  for (std::size_t i = 0; i < compare_mask.size(); ++i) {
    if ((s.buffer_a[i] ^ s.buffer_b[i]) & compare_mask[i]) {
      s.error_code = kErrorSecurity;
      return;
    }
  }
}

// Writes the device's current security settings back unchanged with the
// DAT's SILSIG; a DAT without a SILSIG leaves the register alone.
void Engine::silsig_program() {
  const uint32_t silsig = dat_read(kBlockSilsig, 0, 4);
  if (silsig == 0) return;
  engine_print("\r\nProgramming SILSIG...");

  s.buffer_a.fill(0);
  uint32_t bits = 0;
  const uint32_t sf = s.security_flags;
  if (is_family_b()) {
    bits = 56;
    s.buffer_a[0] = uint8_t(sf);
    s.buffer_a[1] = uint8_t(sf >> 8);
    s.buffer_a[2] = uint8_t(sf >> 16);
    for (int i = 0; i < 4; ++i) s.buffer_a[3 + i] = uint8_t(silsig >> (8 * i));
  } else {
    bits = 44;
    s.buffer_a[0] = uint8_t(sf >> 12);
    s.buffer_a[1] = uint8_t((sf >> 20) & 0x0F) | uint8_t(silsig << 4);
    s.buffer_a[2] = uint8_t(silsig >> 4);
    s.buffer_a[3] = uint8_t(silsig >> 12);
    s.buffer_a[4] = uint8_t(silsig >> 20);
    s.buffer_a[5] = uint8_t(silsig >> 28);
  }

  ir_scan(op_security_program, kPauseIr);
  dr_write(bits, s.buffer_a.data(), 3);
  poll_status();
  if (s.error_code) s.error_code = kErrorSecurity;
}

}  // namespace updater::engine
