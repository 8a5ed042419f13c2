// FlashROM pages and the NVM of the simulated FPGA, plain and encrypted.

#include <algorithm>

#include "sim/fpga_device.h"

namespace updater::sim {

namespace {

constexpr int kFlashRomReadProtected = 16;
constexpr int kFlashRomWriteProtected = 17;
constexpr uint8_t kFromVerifyMatch = 0x03;

// NVM address register: bit 12 set, the 22-bit address from bit 13; reads
// report busy in bits 33 and 34.
constexpr uint64_t kNvmAddressValid = uint64_t{1} << 12;
constexpr int kNvmAddressShift = 13;
constexpr uint64_t kNvmBusyBits = uint64_t{3} << 33;
constexpr uint8_t kNvmProgramBusy = 0x1C;  // bits 2 to 4 of the 0xBA status
constexpr uint8_t kNvmEncFailed = 0x10;    // bit 4 of the 0x0C / 0x0D capture

uint64_t value_of(const FpgaRegister::Bytes& bytes) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) v |= uint64_t{bytes[i]} << (8 * i);
  return v;
}

FpgaRegister::Bytes bytes_of(uint64_t value, std::size_t bytes) {
  FpgaRegister::Bytes out(bytes, 0);
  for (std::size_t i = 0; i < bytes && i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

// Counts one status read off a busy count; true while it still shows busy.
bool read_busy(int64_t& busy) {
  if (busy == 0) return false;
  if (busy > 0) --busy;
  return true;
}

}  // namespace

// ---- FlashROM -------------------------------------------------------------------

void FpgaDevice::run_from_program() {
  begin_operation(settings_.status_busy);
  if (protected_by(kFlashRomWriteProtected)) return fail();
  auto& page = memory_.flashrom_page(from_.page);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] &= written_[i];
}

void FpgaDevice::run_from_verify() {
  begin_operation(settings_.status_busy);
  const auto& page = memory_.flashrom_page(from_.page);
  const bool same = std::equal(page.begin(), page.end(), written_.begin());
  from_.verify_result = same && settings_.flashrom_fail != from_.page ? kFromVerifyMatch : 0;
}

// The second half completes a sealed page: 16 data bytes and the page number.
void FpgaDevice::run_from_enc_program() {
  begin_operation(settings_.status_busy);
  if (!from_.has_first_half) return fail();
  from_.has_first_half = false;
  Bytes unit = from_.first_half;
  unit.insert(unit.end(), written_.begin(), written_.end());
  const auto payload =
      cipher::open(memory_.aes_key(), cipher::Domain::FlashRom, aes_.counter++, unit, cipher::kFlashRomPayloadBytes);
  if (!payload) {
    aes_.auth_failed = true;
    return fail();
  }
  const uint8_t p = (*payload)[16];
  if (p >= 8 || protected_by(kFlashRomWriteProtected)) return fail();
  auto& page = memory_.flashrom_page(p);
  for (std::size_t i = 0; i < page.size(); ++i) page[i] &= (*payload)[i];
}

FpgaDevice::Bytes FpgaDevice::capture_from_read() const {
  if (protected_by(kFlashRomReadProtected)) return Bytes(16, 0);
  const auto& page = memory_.flashrom_page(from_.page);
  return Bytes(page.begin(), page.end());
}

void FpgaDevice::add_flashrom(Tap& tap) {
  const auto store = [this](const Bytes& v) { written_ = v; };
  add(tap, kOpFromAddress, 3, {.update = [this](const Bytes& v) { from_.page = v[0] & 0x07; }});
  add(tap, kOpFromProgram, 128, {.update = store, .run = [this] { run_from_program(); }});
  add(tap, kOpFromVerify, 128,
      {.capture =
           [this] {
             Bytes out(16, 0);
             out[0] = from_.verify_result;
             return out;
           },
       .update = store,
       .run = [this] { run_from_verify(); }});
  add(tap, kOpFromRead, 128, {.capture = [this] { return capture_from_read(); }});
  add(tap, kOpFromEncData, 128, {.update = [this](const Bytes& v) {
        from_.first_half = v;
        from_.has_first_half = true;
      }});
  add(tap, kOpFromEncProgram, 128, {.update = store, .run = [this] { run_from_enc_program(); }});
}

// ---- NVM ------------------------------------------------------------------------

// Writing the address starts an access: reads of 0xB7 take the word at the
// address, and the page buffer fills from word 0 for the addressed page
// whatever the offset.
void FpgaDevice::run_nvm_address() {
  nvm_.address_image = value_of(written_) & ((uint64_t{1} << 35) - 1);
  const uint32_t address = static_cast<uint32_t>(nvm_.address_image >> kNvmAddressShift) & 0x3FFFFF;
  nvm_.page = address >> 8;
  nvm_.offset = address & 0xFF;
  nvm_.address_ok = (nvm_.address_image & kNvmAddressValid) && nvm_.page < kNvmPages;
  nvm_.busy = settings_.nvm_busy;
  nvm_.words = 0;
  nvm_.overflow = false;
}

FpgaDevice::Bytes FpgaDevice::capture_nvm_address() {
  // An address outside the NVM never finishes its access.
  const bool busy = read_busy(nvm_.busy) || !nvm_.address_ok;
  return bytes_of((nvm_.address_image & ~kNvmBusyBits) | (busy ? kNvmBusyBits : 0), 5);
}

FpgaDevice::Bytes FpgaDevice::capture_nvm_read() const {
  const uint32_t word = nvm_.address_ok ? memory_.nvm_word(nvm_.page, (nvm_.offset / 4) % kNvmPageWords) : 0;
  return bytes_of(word, 5);
}

void FpgaDevice::store_nvm_word(uint32_t word) {
  if (nvm_.words >= kNvmPageWords) {
    nvm_.overflow = true;
    return;
  }
  nvm_.buffer[nvm_.words++] = word;
}

// Programs the page buffer into the addressed page (the device erases the
// page first) and moves on to the next page. A buffer of fewer than 32 words,
// the last page of a segment, fills the page from word 0 and leaves the rest
// of it erased.
void FpgaDevice::run_nvm_program() {
  nvm_.program_busy = settings_.nvm_busy;
  nvm_.program_failed = !nvm_.address_ok || nvm_.overflow || nvm_.words == 0;
  if (nvm_.program_failed) return;
  std::span<uint32_t> page = memory_.nvm_page(nvm_.page);
  std::fill(page.begin(), page.end(), FpgaMemory::kErasedWord);
  std::copy(nvm_.buffer.begin(), nvm_.buffer.begin() + nvm_.words, page.begin());
  memory_.set_nvm_access(nvm_.page, static_cast<uint8_t>((value_of(written_) >> 2) & 0x07));
  nvm_.page += 1;
  nvm_.address_ok = nvm_.page < kNvmPages;
  nvm_.words = 0;
}

FpgaDevice::Bytes FpgaDevice::capture_nvm_program() {
  const bool busy = read_busy(nvm_.program_busy) || nvm_.program_failed;
  return {static_cast<uint8_t>(busy ? kNvmProgramBusy : 0)};
}

void FpgaDevice::load_nvm_enc_data(const Bytes& unit) {
  const auto payload =
      cipher::open(memory_.aes_key(), cipher::Domain::NvmData, aes_.counter++, unit, cipher::kNvmDataPayloadBytes);
  if (!payload || nvm_.words + 2 > kNvmPageWords) {
    nvm_.enc_failed = true;
    return;
  }
  for (int w = 0; w < 2; ++w) store_nvm_word(static_cast<uint32_t>(value_of(Bytes(payload->begin() + 4 * w, payload->begin() + 4 * w + 4))));
}

// The completion unit names the page the sixteen data units fill.
void FpgaDevice::run_nvm_enc_commit(const Bytes& unit) {
  const auto payload =
      cipher::open(memory_.aes_key(), cipher::Domain::NvmCommit, aes_.counter++, unit, cipher::kNvmCommitPayloadBytes);
  const uint32_t page = payload ? static_cast<uint32_t>(value_of(Bytes(payload->begin(), payload->begin() + 3)) >> 8) : 0;
  if (!payload || nvm_.words != kNvmPageWords || page >= kNvmPages) {
    nvm_.enc_failed = true;
    return;
  }
  std::span<uint32_t> target = memory_.nvm_page(page);
  std::copy(nvm_.buffer.begin(), nvm_.buffer.end(), target.begin());
  memory_.set_nvm_access(page, (*payload)[3] & 0x07);
  nvm_.words = 0;
}

FpgaDevice::Bytes FpgaDevice::capture_nvm_enc_status() const {
  Bytes out(16, 0);
  if (nvm_.enc_failed) out[0] = kNvmEncFailed;
  return out;
}

void FpgaDevice::add_nvm(Tap& tap) {
  const auto store = [this](const Bytes& v) { written_ = v; };
  add(tap, kOpNvmAddress, 35,
      {.capture = [this] { return capture_nvm_address(); }, .update = store, .run = [this] { run_nvm_address(); }});
  add(tap, kOpNvmRead, 35, {.capture = [this] { return capture_nvm_read(); }});
  add(tap, kOpNvmData, 32, {.update = [this](const Bytes& v) { store_nvm_word(static_cast<uint32_t>(value_of(v))); }});
  add(tap, kOpNvmProgram, 5,
      {.capture = [this] { return capture_nvm_program(); }, .update = store, .run = [this] { run_nvm_program(); }});
  add(tap, kOpNvmEncData, 128,
      {.capture = [this] { return capture_nvm_enc_status(); },
       .update = [this](const Bytes& v) { load_nvm_enc_data(v); }});
  add(tap, kOpNvmEncCommit, 128,
      {.capture = [this] { return capture_nvm_enc_status(); },
       .update = [this](const Bytes& v) { run_nvm_enc_commit(v); }});
}

}  // namespace updater::sim
