// Device identification against the DAT file, the read-only device actions
// (IDCODE, USERCODE, device information, device information check) and the
// security register read that precedes every action.

#include <array>

#include "engine/dat_blocks.h"
#include "engine/device_table.h"
#include "engine/engine.h"
#include "engine/instructions.h"

namespace updater::engine {

namespace {

// security_flags bits shown by the device report.
constexpr uint32_t kFlashRomReadProtected = 1u << 16;

// Uses the first four bytes only, lowest byte first: CF 61 32 02 gives 0x023261CF.
uint32_t le32(const std::array<uint8_t, 16>& bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

constexpr const char* kRule = "\r\n==================================================";

// Holds a bit number in security_flags, not a mask; do_device_info shifts it and prints the texts
// in table order.
struct SecurityLine {
  uint32_t bit;
  const char* text;
};

constexpr std::array<SecurityLine, 6> kSecurityLines{{
    {17, "\r\nFlashROM Write/Erase protected by pass key."},
    {16, "\r\nFlashROM Read protected by pass key."},
    {13, "\r\nArray Write/Erase protected by pass key."},
    {12, "\r\nArray Verify protected by pass key."},
    {18, "\r\nEncrypted FlashROM Programming Enabled."},
    {20, "\r\nEncrypted FPGA Array Programming Enabled."},
}};

// Only family B parts have NVM blocks with protection of their own.
constexpr std::array<SecurityLine, 6> kNvmSecurityLines{{
    {1, "\r\nNVM block 0 Write protected by pass key."},
    {0, "\r\nNVM block 0 Read protected by pass key."},
    {4, "\r\nNVM block 1 Write protected by pass key."},
    {3, "\r\nNVM block 1 Read protected by pass key."},
    {2, "\r\nEncrypted NVM block 0 Programming Enabled."},
    {5, "\r\nEncrypted NVM block 1 Programming Enabled."},
}};

}  // namespace

bool Engine::is_family_b() const { return (s.family_flags & kFamilyB) != 0; }

bool Engine::is_key_check_device() const {
  const DeviceEntry* part = find_device(s.device_idcode);
  return part && part->key_check && s.device_revision >= part->key_check_revision;
}

bool Engine::is_row_select_device() const {
  const DeviceEntry* part = find_device(s.device_idcode);
  return part && part->row_select;
}

void Engine::identify_device() {
  ir_scan(op_idcode, kRunTestIdle);
  dr_read(32, s.buffer_a.data(), nullptr, kRunTestIdle);
  const uint32_t idcode = le32(s.buffer_a);
  s.device_revision = static_cast<uint8_t>(idcode >> 28);
  const uint32_t dat_idcode = dat_read(kBlockHeader, kDatIdcodeOffset, 4);
  s.idcode_read = idcode;
  s.dat_idcode = dat_idcode;

  for (const DeviceEntry& entry : device_table()) {
    if ((idcode & entry.mask) != entry.value || (dat_idcode & entry.mask) != entry.value) continue;
    s.device_idcode = idcode & entry.mask;
    s.row_count = entry.row_count;
    s.block_count = entry.block_count;
    s.bsr_length = entry.bsr_length;
    s.family_flags |= entry.family;
    return;
  }
  s.error_code = kErrorIdcodeMismatch;
}

void Engine::do_read_idcode() {
  ir_scan(op_idcode, kRunTestIdle);
  dr_read(32, s.buffer_a.data());
  engine_print("\r\nIDCODE: ");
  engine_print_value(le32(s.buffer_a), PrintFormat::Hex);
}

void Engine::do_read_usercode() {
  ir_scan(op_usercode, kRunTestIdle);
  idle_clocks(3);
  dr_read(32, s.buffer_a.data());
  engine_print("\r\nExpected SILSIG: ");
  engine_print_value(le32(s.buffer_a), PrintFormat::Hex);
}

void Engine::read_urow() {
  prepare_c0();
  ir_scan(op_urow_read, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  dr_read(128, s.buffer_b.data());
  s.cycle_count = (s.buffer_b[12] >> 6) | (uint32_t{s.buffer_b[13]} << 2);
}

void Engine::read_factory_row() {
  prepare_c0();
  ir_scan(op_factory_row_select, kPauseIr);
  const uint8_t selector = 0;
  dr_write(3, &selector, 1);
  ir_scan(op_factory_row_read, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  dr_read(128, s.buffer_a.data());
}

void Engine::do_device_info() {
  do_read_usercode();
  read_urow();

  engine_print("\r\nUser information: ");
  engine_print("\r\nCYCLE COUNT: ");
  engine_print_value(s.cycle_count, PrintFormat::Decimal);
  engine_print("\r\nCHECKSUM = ");
  engine_print_bytes(&s.buffer_b[14], 2, PrintFormat::Hex);
  engine_print("\r\nDesign Name = ");
  engine_print_bytes(&s.buffer_b[4], 9, PrintFormat::Hex);
  engine_print(kRule);

  // Read-protected FlashROM pages can only be read once the pass key from the
  // DAT file has unlocked them.
  const bool from_hidden = (s.security_flags & kFlashRomReadProtected) && !(s.support_flags & (1u << kSupportSecurity));
  if (!from_hidden) {
    engine_print("\r\n\r\nFlashROM Information: ");
    prepare_c0();
    for (int page = 7; page >= 0; --page) {
      ir_scan(op_from_address, kPauseIr);
      const uint8_t page_number = static_cast<uint8_t>(page);
      tap_goto(kShiftDr);
      shift_in(0, 3, &page_number, true);
      tap_goto(kUpdate);
      ir_scan(op_from_read, kPauseIr);
      dr_write(128, nullptr, 3);
      engine_delay(138);
      dr_read(128, s.buffer_a.data());
      engine_print("\r\n");
      engine_print_bytes(s.buffer_a.data(), 16, PrintFormat::Hex);
    }
    engine_print(kRule);
  }

  read_factory_row();
  engine_print("\r\nFSN: ");
  engine_print_bytes(s.buffer_a.data(), 16, PrintFormat::Hex);

  engine_print("\r\nSecurity Setting : ");
  for (const SecurityLine& line : kSecurityLines)
    if (s.security_flags & (1u << line.bit)) engine_print(line.text);
  if (is_family_b())
    for (const SecurityLine& line : kNvmSecurityLines)
      if (s.security_flags & (1u << line.bit)) engine_print(line.text);
  engine_print(kRule);
}

void Engine::do_verify_device_info() {
  // Brings the DAT lock bits to the positions read_security uses. On family A, 0x0030 becomes
  // 0x30000, the two FlashROM protection bits; family B values are already in place.
  uint32_t expected_lock = is_family_b() ? dat_read(kBlockUserLock, 0, 3) : dat_read(kBlockUserLock, 0, 2) << 12;
  // Bit 15 is expected whatever the DAT file says, so a device with it clear fails the check.
  expected_lock |= 0x8000;
  // Compares bits 0 to 21 only; differences in bits 22 and 23 go unnoticed.
  if ((s.security_flags & 0x3FFFFF) != (expected_lock & 0x3FFFFF)) {
    engine_print("\r\nUser LOCK Setting Error...");
    s.error_code = kErrorUserLock;
    return;
  }

  read_urow();
  const uint32_t checksum = s.buffer_b[14] | (uint32_t{s.buffer_b[15]} << 8);
  if (checksum != dat_read(kBlockChecksum, 0, 2)) {
    engine_print("\r\nUROW Setting Error...");
    s.error_code = kErrorUrowSetting;
    return;
  }
  // Byte 12 shares its top two bits with the cycle count.
  s.buffer_b[12] &= 0x3F;
  // Row bytes 4 to 12 pair with design name offsets 0 to 8. With byte 12 masked, the last name
  // byte must be below 0x40 to match.
  for (uint32_t i = 4; i <= 12; ++i) {
    if (s.buffer_b[i] != dat_read(kBlockDesignName, i - 4, 1)) {
      engine_print("\r\nUROW Setting Error...");
      s.error_code = kErrorUrowSetting;
      return;
    }
  }
}

void Engine::read_security() {
  engine_status("Reading Security...");
  const uint32_t bits = is_family_b() ? 56 : 44;
  ir_scan(op_security_read, kRunTestIdle);
  idle_clocks(3);
  s.buffer_b.fill(0);
  s.security_flags &= ~0x00FFFFFFu;
  dr_read(bits, s.buffer_b.data());
  if (is_family_b()) {
    s.security_flags |= s.buffer_b[0] | (uint32_t{s.buffer_b[1]} << 8) | (uint32_t{s.buffer_b[2]} << 16);
  } else {
    // The 12 user lock bits land in bits 12 to 23.
    s.security_flags |= (uint32_t{s.buffer_b[0]} << 12) | (uint32_t{s.buffer_b[1] & 0x0Fu} << 20);
  }
}

}  // namespace updater::engine
