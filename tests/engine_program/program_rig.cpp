/*
 * Builds a simulated device for engine tests and encodes the NVM tables their images carry. The
 * constructor attaches a register for each instruction code and ties some of them, through capture
 * and update callbacks, to state in the rig, so that what one register is sent another can read
 * back. The NVM callbacks depend on order: an address sets the pointer, data words queue up, and
 * the program step stores them and moves the pointer on. An image is loaded after construction.
 */
#include "program_rig.h"

namespace program_test {

// The map owns the register and the TAP gets a raw pointer, so the entry must stay in regs while
// the TAP is in use. Adding an instruction again destroys its earlier register.
StandInRegister& ProgramRig::add(uint8_t instruction, std::size_t length) {
  auto& r = regs[instruction];
  r = std::make_unique<StandInRegister>(length);
  tap.attach(instruction, r.get());
  return *r;
}

std::size_t ProgramRig::count(uint8_t instruction) const {
  std::size_t n = 0;
  for (uint8_t i : instructions) n += i == instruction;
  return n;
}

ProgramRig::ProgramRig(uint32_t rows, uint8_t blocks, bool family_b) {
  // The callbacks hold `this`, so the rig must stay at the address it was built at. Status reads
  // are recorded but leave last_command alone; otherwise the first poll would replace the command
  // that busy_after is compared with.
  tap.on_instruction = [this](uint8_t op) {
    instructions.push_back(op);
    if (op != 0x84) last_command = op;
  };

  add(0x84, 5).capture = [this] {
    ++status_reads;
    // The test of busy_after itself is needed because last_command also starts at 0: a fresh rig
    // would otherwise compare 0 with 0 and read busy.
    return std::vector<uint8_t>{uint8_t(busy_after && last_command == busy_after ? status_value : 0)};
  };

  // Array, rows and erase.
  for (auto [op, len] : std::initializer_list<std::pair<uint8_t, std::size_t>>{
           {0x85, 23}, {0x87, 2}, {0x89, 26}, {0xDF, 128}, {0xA9, 192}, {0x8D, 2}, {0x8E, 2}})
    add(op, len);

  // UROW: what 0xA7 programs, 0xA8 reads.
  add(0xA8, 128).capture = [this] { return urow; };
  add(0xA7, 128).on_update = [this](const std::vector<uint8_t>& b) { urow = b; };

  // FlashROM: page address, plain program and verify, encrypted halves.
  for (auto [op, len] : std::initializer_list<std::pair<uint8_t, std::size_t>>{
           {0x9F, 3}, {0x9B, 128}, {0xA5, 128}, {0xA6, 128}})
    add(op, len);
  add(0x9C, 128).capture = [] { return std::vector<uint8_t>{0x03}; };

  // Security: pass key accepted, AES verification passes, register read back.
  add(0x8B, 128);
  add(0x91, 128);
  add(0x92, 128).capture = [] { return std::vector<uint8_t>{0x01}; };
  add(0x0A, 128).capture = [] {
    std::vector<uint8_t> v(16, 0);
    v[15] = 0xC0;
    return v;
  };
  add(0xAC, 3);
  add(0xDD, 128);
  const std::size_t security_bits = family_b ? 56 : 44;
  add(0xA3, security_bits).on_update = [this](const std::vector<uint8_t>& b) { security_register = b; };
  add(0xA4, security_bits).capture = [this] { return security_register; };

  // NVM: an address register with busy bits, a data register that fills a
  // page buffer, the page program step, and a read register.
  add(0xB8, 35).on_update = [this](const std::vector<uint8_t>& b) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < b.size(); ++i) v |= uint64_t{b[i]} << (8 * i);
    // The address is the 22 bits from bit 13 up: a byte offset in its low eight bits, the page
    // above them. Address 0x104 is page 1, word 1, so the pointer becomes 1 * 32 + 1 = 33.
    const uint32_t address = uint32_t(v >> 13) & 0x3FFFFF;
    nvm_pointer = (address >> 8) * 32 + ((address & 0xFF) >> 2);
  };
  add(0xB9, 32).on_update = [this](const std::vector<uint8_t>& b) {
    nvm_pending.push_back(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  };
  add(0xBA, 5).on_update = [this](const std::vector<uint8_t>& b) {
    // The status reads that follow pass Update-DR too, with nothing to program.
    if (nvm_pending.empty()) return;
    nvm_access.push_back(b[0]);
    // The pointer ends behind the last word stored, so reading the page back needs its address
    // sent through 0xB8 again.
    for (uint32_t w : nvm_pending) nvm[nvm_pointer++] = w;
    nvm_pending.clear();
  };
  add(0xB7, 35).capture = [this] {
    const auto it = nvm.find(nvm_pointer);
    // A word that was never programmed reads as all ones. Reading does not move the pointer.
    const uint32_t w = it == nvm.end() ? 0xFFFFFFFF : it->second;
    return std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), 0};
  };
  add(0x0C, 128);
  add(0x0D, 128);

  auto& s = engine.s;
  s.row_count = rows;
  s.block_count = blocks;
  s.family_flags = family_b ? updater::engine::kFamilyB : updater::engine::kFamilyA;
  s.device_idcode = family_b ? kFamilyBDevice : kFamilyADevice;
  engine.tap_goto(updater::engine::kTestLogicReset);
}

void ProgramRig::load(const updater::tools::DatBuilder& dat) {
  load_image(dat.build());
  // Zeroed before the flags are read, so a second load on the same rig starts from the same values
  // as the first.
  engine.s.cache_id = 0;
  engine.s.cache_start = 0;
  engine.read_support_flags();
}

std::vector<uint8_t> counting_bytes(std::size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  // Values wrap after 0xFF: four bytes from 0xFE are FE, FF, 00, 01.
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
  return v;
}

void set_nvm_block(updater::tools::DatBuilder& dat, uint8_t n, const std::vector<NvmSegment>& segments,
                   const std::vector<uint32_t>& words) {
  // Five consecutive identifiers per NVM block: n = 0 takes 9 to 13, n = 1 takes 14 to 18. Above n
  // = 48 the last one no longer fits a byte.
  const uint8_t base = uint8_t(5 * n);
  std::vector<uint8_t> counts, addresses((22 * segments.size() + 7) / 8 + 3, 0),
      access((3 * segments.size() + 7) / 8 + 1, 0);
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (int i = 0; i < 4; ++i) counts.push_back(uint8_t(segments[s].words >> (8 * i)));
    // Fields are packed lowest bit first without gaps, so they cross byte borders: bit 0 of
    // segment 1 is bit 22 of the table, which is bit 6 of byte 2.
    for (std::size_t bit = 0; bit < 22; ++bit)
      if ((segments[s].address >> bit) & 1) addresses[(22 * s + bit) / 8] |= uint8_t(1u << ((22 * s + bit) % 8));
    for (std::size_t bit = 0; bit < 3; ++bit)
      if ((segments[s].access >> bit) & 1) access[(3 * s + bit) / 8] |= uint8_t(1u << ((3 * s + bit) % 8));
  }
  std::vector<uint8_t> data;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) data.push_back(uint8_t(w >> (8 * i)));
  const uint16_t count = uint16_t(segments.size());
  dat.set_block(uint8_t(base + 9), counts)
      .set_block(uint8_t(base + 10), {uint8_t(count), uint8_t(count >> 8)})
      .set_block(uint8_t(base + 11), addresses)
      .set_block(uint8_t(base + 12), data)
      .set_block(uint8_t(base + 13), access);
}

}  // namespace program_test
