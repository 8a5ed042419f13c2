// Pass key, AES key and security register instructions of the simulated
// FPGA, with the AES verification and the dual key test.

#include <algorithm>

#include "sim/fpga_device.h"

namespace updater::sim {

namespace {

constexpr uint8_t kPasskeyMatched = 0x01;
constexpr uint8_t kPasskeyRefused = 0x02;
constexpr uint8_t kAesAccepted = 0x80;
constexpr uint8_t kAesSingleKey = 0x40;

cipher::Key key_of(const FpgaRegister::Bytes& bytes) {
  cipher::Key k{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), k.size()), k.begin());
  return k;
}

uint64_t value_of(const FpgaRegister::Bytes& bytes) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i) v |= uint64_t{bytes[i]} << (8 * i);
  return v;
}

}  // namespace

FpgaDevice::Bytes FpgaDevice::capture_security() const {
  uint64_t reg = memory_.security_register();
  if (settings_.security_fail) reg ^= uint64_t{1} << memory_.part().lock_bits();
  Bytes out(7, 0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(reg >> (8 * i));
  return out;
}

// A pass key matches the programmed one; with none programmed any key does.
// A match opens the pass-key protection for the rest of the session; a
// refused key does not close it again.
void FpgaDevice::run_passkey_match() {
  const cipher::Key offered = key_of(written_);
  const cipher::Key& programmed = memory_.pass_key();
  const bool match = !settings_.passkey_reject && (cipher::is_zero(programmed) || offered == programmed);
  passkey_verdict_ = match ? kPasskeyMatched : kPasskeyRefused;
  if (match) unlocked_ = true;
}

// With key selector 1 the block is the key test: the answer tells a dual key
// part from a single key part, whatever the block holds. Otherwise the block
// is accepted when it is the verification block of the programmed AES key.
void FpgaDevice::run_aes_verify() {
  if (key_selector_ == 1) {
    aes_verdict_ = settings_.key_test_fail ? 0 : settings_.dual_key ? kAesAccepted : kAesAccepted | kAesSingleKey;
    return;
  }
  const cipher::Key& key = memory_.aes_key();
  const auto expected = cipher::key_check_block(key);
  const bool accepted = !cipher::is_zero(key) && std::equal(expected.begin(), expected.end(), written_.begin());
  aes_verdict_ = accepted ? kAesAccepted | kAesSingleKey : 0;
}

void FpgaDevice::run_aes_init() {
  aes_ = Aes{};
  nvm_.words = 0;
  nvm_.overflow = false;
  nvm_.enc_failed = false;
  from_.has_first_half = false;
  row_.has_half = false;
}

// Changing the pass key, the AES key or the security register needs the
// programmed pass key to have been matched in this session. Whoever sets a
// pass key on an open device knows it, so the session stays open.
void FpgaDevice::run_passkey_program() {
  begin_operation(settings_.status_busy);
  if (locked()) return fail();
  memory_.set_pass_key(key_of(written_));
  unlocked_ = true;
}

void FpgaDevice::run_aes_key_program() {
  begin_operation(settings_.status_busy);
  // The factory key of a dual key part cannot be replaced.
  if (locked() || (settings_.dual_key && key_selector_ == 1)) return fail();
  memory_.set_aes_key(key_of(written_));
}

void FpgaDevice::run_security_program() {
  begin_operation(settings_.status_busy);
  if (locked()) return fail();
  memory_.set_security_register(value_of(written_));
}

void FpgaDevice::add_keys_and_security(Tap& tap) {
  const auto store = [this](const Bytes& v) { written_ = v; };
  add(tap, kOpPasskeyMatch, 128,
      {.capture = [this] { return Bytes{passkey_verdict_}; }, .update = store, .run = [this] { run_passkey_match(); }});
  add(tap, kOpAesVerify, 128,
      {.capture =
           [this] {
             Bytes out(16, 0);
             out[15] = aes_verdict_;
             return out;
           },
       .update = store,
       .run = [this] { run_aes_verify(); }});
  add(tap, kOpKeySelect, 3, {.update = [this](const Bytes& v) { key_selector_ = v[0] & 0x07; }});
  add(tap, kOpAesInit, 128, {.update = store, .run = [this] { run_aes_init(); }});
  add(tap, kOpPasskeyProgram, 128, {.update = store, .run = [this] { run_passkey_program(); }});
  add(tap, kOpAesKeyProgram, 128, {.update = store, .run = [this] { run_aes_key_program(); }});
  add(tap, kOpSecurityRead, memory_.part().security_bits(), {.capture = [this] { return capture_security(); }});
  add(tap, kOpSecurityProgram, memory_.part().security_bits(),
      {.update = store, .run = [this] { run_security_program(); }});
}

}  // namespace updater::sim
