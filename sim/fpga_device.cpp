// Instruction table of the simulated FPGA, the status register, programming
// mode and the identity instructions.

#include "sim/fpga_device.h"

namespace updater::sim {

namespace {

// Lowest byte first, zero-filled past the eighth byte: 0x30000 in 3 bytes becomes 00 00 03.
FpgaRegister::Bytes bytes_of(uint64_t value, std::size_t bytes) {
  FpgaRegister::Bytes out(bytes, 0);
  for (std::size_t i = 0; i < bytes && i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

}  // namespace

FpgaDevice::FpgaDevice(const FpgaSettings& settings, FpgaMemory& memory, bool known_part)
    : settings_(settings), memory_(memory), known_part_(known_part) {
  row_.data.assign(memory.part().row_bytes(), FpgaMemory::kErased);
}

FpgaDevice::~FpgaDevice() = default;

void FpgaDevice::attach(Tap& tap) {
  tap_ = &tap;
  add_identity(tap);
  add_keys_and_security(tap);
  add_array(tap);
  add_flashrom(tap);
  add_nvm(tap);
  refresh_ir_capture();
}

void FpgaDevice::add(Tap& tap, uint8_t op, std::size_t length, Hooks hooks) {
  // The TAP gets a raw pointer, so each register is allocated on its own: growing the vector moves
  // the owners, not the registers.
  registers_.push_back(std::make_unique<FpgaRegister>(length, std::move(hooks)));
  tap.attach(op, registers_.back().get());
}

// ---- common -------------------------------------------------------------------

void FpgaDevice::begin_operation(int64_t busy) {
  // A count of 2 makes the next two status reads show busy and the third clear. A negative count
  // is never decremented, so busy stays set. An authentication failure is not cleared here.
  status_.busy = busy;
  status_.failed = false;
}

FpgaDevice::Bytes FpgaDevice::capture_status() {
  uint8_t status = 0;
  if (status_.busy != 0) {
    status |= kStatusBusy;
    // Reading the status is what advances time for a busy operation, so each capture uses up one
    // count.
    if (status_.busy > 0) --status_.busy;
  }
  if (status_.failed) status |= kStatusFailed;
  if (aes_.auth_failed) status |= kStatusAuthFailed;
  return {status};
}

uint8_t FpgaDevice::ir_capture() const {
  // Gives 0x05 with a programmed array outside programming mode, otherwise 0x01. A change to
  // either input needs a refresh before the TAP sees it.
  const bool design_running = !programming_mode_ && !memory_.array_blank();
  return static_cast<uint8_t>(0x01 | (design_running ? 0x04 : 0x00));
}

void FpgaDevice::refresh_ir_capture() {
  if (tap_) tap_->set_ir_capture(ir_capture());
}

// Runs on both entering and leaving programming mode, so a pass key match does not outlive the
// session. The sealed unit counter returns to 0, and since opening a unit takes the counter, units
// must be sent in order from there.
void FpgaDevice::start_session() {
  unlocked_ = false;
  key_selector_ = 0;
  aes_ = Aes{};
}

// ---- protection ---------------------------------------------------------------

uint32_t FpgaDevice::protection_flags() const {
  const uint32_t lock = memory_.user_lock();
  // Family A holds 12 lock bits, which stand for flags 12 to 23: its lock bit 4 becomes flag 16,
  // FlashROM read protection. Family B's 24 bits already have the flag numbering.
  return memory_.part().family == FpgaFamily::B ? lock : lock << 12;
}

bool FpgaDevice::locked() const { return !unlocked_ && !cipher::is_zero(memory_.pass_key()); }

bool FpgaDevice::protected_by(int flag_bit) const { return locked() && ((protection_flags() >> flag_bit) & 1u); }

const cipher::Key& FpgaDevice::key_for_data() const {
  // Selector 1 has an effect only with the dual key setting; every other case uses the stored AES
  // key.
  if (settings_.dual_key && key_selector_ == 1) return cipher::factory_key();
  return memory_.aes_key();
}

// ---- identity and programming mode ----------------------------------------------

FpgaDevice::Bytes FpgaDevice::capture_entry() const {
  // Bits 16 and 17 report a device ready for programming.
  return bytes_of(settings_.entry_fail || !known_part_ ? 0 : 0x30000, 3);
}

FpgaDevice::Bytes FpgaDevice::capture_usercode() const {
  return bytes_of(settings_.usercode.value_or(memory_.silsig()), 4);
}

FpgaDevice::Bytes FpgaDevice::capture_factory_row() const {
  if (factory_selector_ != 0) return Bytes(16, 0);
  Bytes row(settings_.factory_row.begin(), settings_.factory_row.end());
  // Replaces bits 4 to 6 and keeps the rest: 0x85 stays 0x85 with row select and becomes 0xF5
  // without it.
  row[6] = static_cast<uint8_t>((row[6] & 0x8F) | (settings_.row_select ? 0x00 : 0x70));
  return row;
}

void FpgaDevice::add_identity(Tap& tap) {
  // An unknown part has a boundary-scan length of 0, so the register gets at least one bit.
  add(tap, kOpPreload, std::max<uint32_t>(memory_.part().bsr_length, 1),
      {.update = [this](const Bytes& bits) { preload_ = bits; }});
  add(tap, kOpUsercode, 32, {.capture = [this] { return capture_usercode(); }});
  add(tap, kOpEnterProgramming, 18,
      {.capture = [this] { return capture_entry(); },
       .select =
           [this] {
             // The mode must change before the refresh, because the Capture-IR value is computed
             // from it. Selecting the instruction is enough; no data scan is needed.
             programming_mode_ = true;
             start_session();
             refresh_ir_capture();
           }});
  add(tap, kOpExitProgramming, 1, {.select = [this] {
        programming_mode_ = false;
        start_session();
        refresh_ir_capture();
      }});
  add(tap, kOpExitWake, 1, {.select = [this] { ++wake_ups_; }});
  add(tap, kOpStatus, 5, {.capture = [this] { return capture_status(); }});
  add(tap, kOpFactoryRowSelect, 3, {.update = [this](const Bytes& v) { factory_selector_ = v[0] & 0x07; }});
  add(tap, kOpFactoryRowRead, 128, {.capture = [this] { return capture_factory_row(); }});
}

}  // namespace updater::sim
