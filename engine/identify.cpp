// Device identification against the DAT file, the read-only device actions
// (IDCODE, USERCODE, device information, device information check) and the
// security register read that precedes every action.

#include <array>

#include "engine/engine.h"

namespace updater::engine {

namespace {

// Instructions used here.
constexpr uint8_t kOpUsercode = 0x0E;
constexpr uint8_t kOpIdcode = 0x0F;
constexpr uint8_t kOpFromRead = 0x93;
constexpr uint8_t kOpFromAddress = 0x9F;
constexpr uint8_t kOpSecurityRead = 0xA4;
constexpr uint8_t kOpUrowRead = 0xA8;
constexpr uint8_t kOpFactoryRowRead = 0xBF;
constexpr uint8_t kOpFactoryRowSelect = 0xF9;

// DAT blocks read here.
constexpr uint8_t kBlockDesignName = 1;
constexpr uint8_t kBlockChecksum = 4;
constexpr uint8_t kBlockUserLock = 32;
constexpr uint32_t kDatIdcodeOffset = 31;

// security_flags bits shown by the device report.
constexpr uint32_t kFlashRomReadProtected = 1u << 16;

constexpr uint8_t kA = Engine::kFamilyA;
constexpr uint8_t kB = Engine::kFamilyB;

// Tried in this order; the first entry that matches both the device's and the
// DAT file's IDCODE gives the geometry.
constexpr std::array<DevicePart, 17> kDeviceTable{{
    {0x03FFFFFF, 0x023261CF, kA, 3444, 6, 1056},
    {0x03FFFFFF, 0x0253A1CF, kA, 5644, 10, 1740},
    {0x03FFFFFF, 0x0274E1CF, kA, 7844, 14, 2424},
    {0x07FFFFFF, 0x049011CF, kA, 625, 2, 288},
    {0x06FFFFFF, 0x029121CF, kA, 1244, 2, 372},
    {0x06FFFFFF, 0x02A121CF, kA, 1244, 4, 564},
    {0x06FFFFFF, 0x02A141CF, kA, 2300, 4, 708},
    {0x06FFFFFF, 0x02B141CF, kA, 2300, 6, 900},
    {0x06FFFFFF, 0x02B261CF, kA, 3444, 6, 1056},
    {0x06FFFFFF, 0x02C281CF, kA, 4500, 8, 1392},
    {0x0FFFFFFF, 0x0E1011CF, kA, 625, 2, 288},
    {0x0EFFFFFF, 0x0E1121CF, kA, 1244, 2, 372},
    {0x0EFFFFFF, 0x0E2121CF, kA, 1244, 4, 564},
    {0x0BFFFFFF, 0x031921CF, kB, 1244, 3, 468},
    {0x0FFFFFFF, 0x032141CF, kB, 2300, 4, 708},
    {0x0FFFFFFF, 0x033261CF, kB, 3444, 6, 1056},
    {0x0FFFFFFF, 0x0353A1CF, kB, 5644, 10, 1740},
}};

uint32_t le32(const std::array<uint8_t, 16>& bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

constexpr const char* kRule = "\r\n==================================================";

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

std::span<const DevicePart> device_parts() { return kDeviceTable; }

const DevicePart* find_part(uint32_t device_idcode, uint32_t dat_idcode) {
  for (const DevicePart& part : kDeviceTable)
    if ((device_idcode & part.mask) == part.value && (dat_idcode & part.mask) == part.value) return &part;
  return nullptr;
}

bool Engine::is_family_b() const { return (s.family_flags & kFamilyB) != 0; }

bool Engine::is_key_check_device() const {
  const uint32_t id26 = s.device_idcode & 0x03FFFFFF;
  const uint32_t id28 = s.device_idcode & 0x0FFFFFFF;
  return id26 == 0x023261CF || id26 == 0x0253A1CF || id26 == 0x0274E1CF ||
         (id28 == 0x033261CF && s.device_revision >= 2) || id28 == 0x0353A1CF;
}

bool Engine::is_row_select_device() const { return (s.device_idcode & 0x03FFFFFF) == 0x0253A1CF; }

void Engine::identify_device() {
  ir_scan(kOpIdcode, kRunTestIdle);
  dr_read(32, s.buffer_a.data(), nullptr, kRunTestIdle);
  const uint32_t idcode = le32(s.buffer_a);
  s.device_revision = static_cast<uint8_t>(idcode >> 28);
  const uint32_t dat_idcode = dat_read(0, kDatIdcodeOffset, 4);
  s.idcode_read = idcode;
  s.dat_idcode = dat_idcode;

  const DevicePart* part = find_part(idcode, dat_idcode);
  if (!part) {
    s.error_code = kErrorIdcodeMismatch;
    return;
  }
  s.device_idcode = idcode & part->mask;
  s.row_count = part->row_count;
  s.block_count = part->block_count;
  s.bsr_length = part->bsr_length;
  s.family_flags |= part->family;
}

void Engine::do_read_idcode() {
  ir_scan(kOpIdcode, kRunTestIdle);
  dr_read(32, s.buffer_a.data());
  engine_print("\r\nIDCODE: ");
  engine_print_value(le32(s.buffer_a), 0);
}

void Engine::do_read_usercode() {
  ir_scan(kOpUsercode, kRunTestIdle);
  idle_clocks(3);
  dr_read(32, s.buffer_a.data());
  engine_print("\r\nExpected SILSIG: ");
  engine_print_value(le32(s.buffer_a), 0);
}

void Engine::read_urow() {
  prepare_c0();
  ir_scan(kOpUrowRead, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  dr_read(128, s.buffer_b.data());
  s.cycle_count = (s.buffer_b[12] >> 6) | (uint32_t{s.buffer_b[13]} << 2);
}

void Engine::read_factory_row() {
  prepare_c0();
  ir_scan(kOpFactoryRowSelect, kPauseIr);
  const uint8_t selector = 0;
  dr_write(3, &selector, 1);
  ir_scan(kOpFactoryRowRead, kRunTestIdle);
  idle_clocks(3);
  engine_delay(264);
  dr_read(128, s.buffer_a.data());
}

void Engine::do_device_info() {
  do_read_usercode();
  read_urow();

  engine_print("\r\nUser information: ");
  engine_print("\r\nCYCLE COUNT: ");
  engine_print_value(s.cycle_count, 1);
  engine_print("\r\nCHECKSUM = ");
  engine_print_bytes(&s.buffer_b[14], 2, 0);
  engine_print("\r\nDesign Name = ");
  engine_print_bytes(&s.buffer_b[4], 9, 0);
  engine_print(kRule);

  // Read-protected FlashROM pages can only be read once the pass key from the
  // DAT file has unlocked them.
  const bool from_hidden = (s.security_flags & kFlashRomReadProtected) && !(s.support_flags & (1u << kSupportSecurity));
  if (!from_hidden) {
    engine_print("\r\n\r\nFlashROM Information: ");
    prepare_c0();
    for (int page = 7; page >= 0; --page) {
      ir_scan(kOpFromAddress, kPauseIr);
      const uint8_t page_number = static_cast<uint8_t>(page);
      tap_goto(kShiftDr);
      shift_in(0, 3, &page_number, true);
      tap_goto(kUpdate);
      ir_scan(kOpFromRead, kPauseIr);
      dr_write(128, nullptr, 3);
      engine_delay(138);
      dr_read(128, s.buffer_a.data());
      engine_print("\r\n");
      engine_print_bytes(s.buffer_a.data(), 16, 0);
    }
    engine_print(kRule);
  }

  read_factory_row();
  engine_print("\r\nFSN: ");
  engine_print_bytes(s.buffer_a.data(), 16, 0);

  engine_print("\r\nSecurity Setting : ");
  for (const SecurityLine& line : kSecurityLines)
    if (s.security_flags & (1u << line.bit)) engine_print(line.text);
  if (is_family_b())
    for (const SecurityLine& line : kNvmSecurityLines)
      if (s.security_flags & (1u << line.bit)) engine_print(line.text);
  engine_print(kRule);
}

void Engine::do_verify_device_info() {
  uint32_t expected_lock = is_family_b() ? dat_read(kBlockUserLock, 0, 3) : dat_read(kBlockUserLock, 0, 2) << 12;
  expected_lock |= 0x8000;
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
  ir_scan(kOpSecurityRead, kRunTestIdle);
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
