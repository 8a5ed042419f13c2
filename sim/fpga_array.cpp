// Erase, array rows, RLOCK, row verification and the UROW of the simulated
// FPGA.

#include <algorithm>

#include "sim/fpga_device.h"

namespace updater::sim {

namespace {

// Select bits of the erase register. They can be combined, so one erase may clear several
// memories.
constexpr uint32_t kEraseArray = 1u << 0;
constexpr uint32_t kEraseSecurityRegister = 1u << 1;
constexpr uint32_t kErasePassKey = 1u << 2;
constexpr uint32_t kEraseAesKey = 1u << 3;
constexpr uint32_t kEraseUrow = 1u << 14;
constexpr int kEraseFirstFlashRomPage = 15;
// One bit for each of the eight FlashROM pages, bits 15 to 22 (0x7F8000).
constexpr uint32_t kEraseFlashRom = 0xFFu << kEraseFirstFlashRomPage;

// Bits of the engine's view of the security settings.
constexpr int kArrayVerifyProtected = 12;
// Bit numbers, not masks, unlike the erase constants above: they go to protected_by as they are.
constexpr int kArrayWriteProtected = 13;
constexpr int kFlashRomWriteProtected = 17;

constexpr uint32_t kRowAddressFirst = 2;
constexpr uint32_t kRowAddressNext = 3;

// First byte lowest; bytes after the fourth are ignored.
uint32_t value_of(const FpgaRegister::Bytes& bytes) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v |= uint32_t{bytes[i]} << (8 * i);
  return v;
}

}  // namespace

// ---- erase ----------------------------------------------------------------------

void FpgaDevice::run_erase() {
  begin_operation(settings_.erase_busy);
  if (settings_.erase_busy == kBusyForever) return;  // never finishes, erases nothing
  // Keeps bits 0 to 22, the 23 bits of the erase register. The highest one selects FlashROM page
  // 7.
  const uint32_t select = value_of(written_) & 0x7FFFFF;
  // All checks come before the first change, so a refused erase clears nothing. On a locked
  // device, a selection of 0x5 (array and pass key) leaves the array alone as well.
  const bool refused = (locked() && (select & (kEraseSecurityRegister | kErasePassKey | kEraseAesKey))) ||
                       ((select & kEraseArray) && protected_by(kArrayWriteProtected)) ||
                       ((select & kEraseFlashRom) && protected_by(kFlashRomWriteProtected));
  if (refused) return fail();

  if (select & kEraseArray) memory_.erase_array();
  if (select & kEraseSecurityRegister) memory_.set_security_register(0);
  if (select & kErasePassKey) memory_.set_pass_key({});
  if (select & kEraseAesKey) memory_.set_aes_key({});
  if (select & kEraseUrow) memory_.urow().fill(FpgaMemory::kErased);
  for (uint32_t p = 0; p < 8; ++p)
    if (select & (1u << (kEraseFirstFlashRomPage + p))) memory_.flashrom_page(p).fill(FpgaMemory::kErased);
  // Comes last, once the security register and the keys have their new values.
  refresh_ir_capture();
}

// ---- loading a row ----------------------------------------------------------------

void FpgaDevice::set_row_address(uint32_t value) {
  // Rows are visited from the top down: with 100 rows the first address is 99, and each next takes
  // one off. After row 0 the address becomes -1 and stays there until a new first; programming and
  // verifying refuse it.
  if (value == kRowAddressFirst)
    row_.address = static_cast<int64_t>(memory_.part().row_count) - 1;
  else if (value == kRowAddressNext && row_.address >= 0)
    row_.address -= 1;
  // Cleared on every address write, so a row-select vector sent for the previous row cannot count
  // for this one.
  row_.select_sent = false;
}

// Empties the row buffer, including a waiting half unit. Both data instructions use it as their
// select handler, so one row's leftovers don't reach the next.
void FpgaDevice::start_row_load() {
  std::fill(row_.data.begin(), row_.data.end(), FpgaMemory::kErased);
  row_.bits = 0;
  row_.intact = true;
  row_.has_half = false;
}

// Plain data arrives in the order of the row's bits, first bit first.
void FpgaDevice::load_plain_bits(const Bytes& bits, uint32_t count) {
  const uint32_t capacity = static_cast<uint32_t>(row_.data.size()) * 8;
  for (uint32_t i = 0; i < count; ++i, ++row_.bits) {
    // A surplus bit spoils the whole row: intact stays false until start_row_load runs again.
    if (row_.bits >= capacity) {
      row_.intact = false;
      return;
    }
    // Bits fill each byte from the lowest up: row bit 10 is mask 0x04 in byte 1.
    const uint8_t mask = static_cast<uint8_t>(1u << (row_.bits % 8));
    if ((bits[i / 8] >> (i % 8)) & 1u)
      row_.data[row_.bits / 8] |= mask;
    else
      row_.data[row_.bits / 8] &= static_cast<uint8_t>(~mask);
  }
}

// Encrypted data arrives as two 128-bit halves of one sealed unit per column
// block. The unit's position in the AES stream names the row it belongs to.
void FpgaDevice::load_sealed_half(const Bytes& half) {
  // The first half is only stored; the work happens when the second one arrives.
  if (!row_.has_half) {
    row_.half = half;
    row_.has_half = true;
    return;
  }
  row_.has_half = false;
  Bytes unit = row_.half;
  unit.insert(unit.end(), half.begin(), half.end());
  // The counter advances even if the unit fails to open, so one bad unit does not shift the
  // position of those after it.
  const uint32_t index = aes_.counter++;
  auto payload = cipher::open(key_for_data(), cipher::Domain::Array, index, unit, cipher::kArrayPayloadBytes);

  const FpgaPart& part = memory_.part();
  const uint64_t array_units = uint64_t{part.row_count} * part.block_count;
  // Injects a tag failure for one chosen row. Units count from the top row down: with 100 rows of
  // 4 blocks, unit 9 gives 99 - 9 / 4 = row 97. Units past the array are left out, as they belong
  // to no row.
  if (settings_.auth_fail_row && index < array_units &&
      part.row_count - 1 - index / part.block_count == *settings_.auth_fail_row)
    payload.reset();

  const uint32_t at = row_.bits / 8;
  // Advances before the checks, so a failed block still takes up its place and later ones land at
  // their own offsets.
  row_.bits += cipher::kArrayPayloadBytes * 8;
  if (!payload || at + cipher::kArrayPayloadBytes > row_.data.size()) {
    // Only a unit that did not open counts as an authentication failure; surplus data merely
    // spoils the row.
    aes_.auth_failed = aes_.auth_failed || !payload;
    row_.intact = false;
    return;
  }
  std::copy(payload->begin(), payload->end(), row_.data.begin() + at);
}

// Demands the exact number of bits, so a row loaded short is refused just like one loaded too
// long.
bool FpgaDevice::row_ready() const { return row_.intact && row_.bits == row_.data.size() * 8; }

// On the row-select part each row takes the row-group vector that addresses
// it, sent after the row address and before the row is programmed or
// verified.
bool FpgaDevice::row_select_ok() const {
  if (!settings_.row_select || !is_row_select_part(memory_.part().value)) return true;
  // The address is cast to unsigned, so callers must rule out -1 first. Programming and verifying
  // both do their range check before this call.
  return row_.select_sent && row_.select == row_select_vector(static_cast<uint32_t>(row_.address));
}

// ---- programming and verifying ------------------------------------------------------

void FpgaDevice::run_row_program() {
  begin_operation(settings_.status_busy);
  const int64_t r = row_.address;
  // The range check leads because the tests after it, and the row access below, rely on a valid
  // address. An unset row_fail equals no row.
  if (r < 0 || r >= memory_.part().row_count || !row_ready() || !row_select_ok() ||
      protected_by(kArrayWriteProtected) || settings_.row_fail == r)
    return fail();
  std::span<uint8_t> row = memory_.row(static_cast<uint32_t>(r));
  // Programming can only clear bits: 0xF0 stored and 0x3C loaded leave 0x30. A row needs an erase
  // before it can take arbitrary data.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] &= row_.data[i];
  memory_.mark_array_programmed();
}

void FpgaDevice::run_rlock_program() {
  begin_operation(settings_.status_busy);
  // Uses the same row buffer as the array but checks neither address nor row-select vector, since
  // RLOCK is a single row of its own.
  if (!row_ready() || protected_by(kArrayWriteProtected)) return fail();
  std::span<uint8_t> rlock = memory_.rlock();
  for (std::size_t i = 0; i < rlock.size(); ++i) rlock[i] &= row_.data[i];
}

// 0x8D compares the first half of the row's bytes, 0x8E the second. Result
// bit 0: a bit that should be programmed (0) is still 1; bit 1: a bit that
// should be 1 is programmed. The verify mode shifted in is not used.
void FpgaDevice::run_verify(int half) {
  begin_operation(settings_.status_busy);
  uint8_t& result = row_.verify_result[half];
  // Starts with both mismatch bits set, so any early return below reads as a failed verify.
  result = 0x03;
  const int64_t r = row_.address;
  if (r < 0 || r >= memory_.part().row_count || !row_ready() || protected_by(kArrayVerifyProtected))
    return fail();
  // Returns without fail(): these cases show up only in the result bits.
  if (!row_select_ok() || (half == 0 && settings_.verify_fail == r)) return;

  const std::span<const uint8_t> stored = memory_.row(static_cast<uint32_t>(r));
  const std::size_t half_bytes = stored.size() / 2;
  const std::size_t begin = half == 0 ? 0 : half_bytes;
  // Ends at the full size rather than twice the half, so an odd last byte would still be compared.
  const std::size_t end = half == 0 ? half_bytes : stored.size();
  result = 0;
  for (std::size_t i = begin; i < end; ++i) {
    // With 0x0F loaded, a stored 0x1F sets bit 0 (0x10 was not programmed) and a stored 0x0E sets
    // bit 1 (0x01 was cleared wrongly). Bits add up over the bytes, so both can be set.
    if (~row_.data[i] & stored[i]) result |= 0x01;
    if (row_.data[i] & ~stored[i]) result |= 0x02;
  }
}

// ---- UROW ----------------------------------------------------------------------

void FpgaDevice::run_urow_program() {
  begin_operation(settings_.status_busy);
  // The simulated status fault leaves before the write, so the UROW keeps its old content.
  if (settings_.urow_fault == UrowFault::Status) return fail();
  auto& urow = memory_.urow();
  for (std::size_t i = 0; i < urow.size(); ++i) urow[i] &= written_[i];
}

FpgaDevice::Bytes FpgaDevice::capture_urow() const {
  Bytes out(memory_.urow().begin(), memory_.urow().end());
  // Flips a bit in the copy alone; the stored UROW stays correct.
  if (settings_.urow_fault == UrowFault::Readback) out[4] ^= 0x01;
  return out;
}

void FpgaDevice::add_array(Tap& tap) {
  // Erase, verify and UROW programming share written_, so each run handler must follow its own
  // update, before another register overwrites it.
  const auto store = [this](const Bytes& v) { written_ = v; };
  add(tap, kOpErase, 23, {.update = store, .run = [this] { run_erase(); }});
  add(tap, kOpRowAddress, 2, {.update = [this](const Bytes& v) { set_row_address(v[0] & 0x03); }});
  add(tap, kOpRowSelect, 192, {.update = [this](const Bytes& v) {
        std::copy_n(v.begin(), row_.select.size(), row_.select.begin());
        row_.select_sent = true;
      }});
  // Plain data comes 26 bits a scan, so a row builds up over many updates after one select.
  add(tap, kOpRowData, 26,
      {.update = [this](const Bytes& v) { load_plain_bits(v, 26); }, .select = [this] { start_row_load(); }});
  // Selecting this restarts the row buffer but not the AES counter, which runs on from row to row.
  add(tap, kOpArrayEncData, 128,
      {.update = [this](const Bytes& v) { load_sealed_half(v); }, .select = [this] { start_row_load(); }});
  add(tap, kOpArrayProgram, 1, {.run = [this] { run_row_program(); }, .run_after_select = true});
  add(tap, kOpRlockProgram, 1, {.run = [this] { run_rlock_program(); }, .run_after_select = true});
  // The capture hands out what the last run of this half left in verify_result, so the host has to
  // scan again after the run to see its outcome.
  add(tap, kOpVerify0, 2,
      {.capture = [this] { return Bytes{row_.verify_result[0]}; }, .update = store, .run = [this] { run_verify(0); }});
  add(tap, kOpVerify1, 2,
      {.capture = [this] { return Bytes{row_.verify_result[1]}; }, .update = store, .run = [this] { run_verify(1); }});
  add(tap, kOpUrowProgram, 128, {.update = store, .run = [this] { run_urow_program(); }});
  add(tap, kOpUrowRead, 128, {.capture = [this] { return capture_urow(); }});
}

}  // namespace updater::sim
