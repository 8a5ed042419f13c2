#pragma once
// The simulated FPGA's instruction set: what each instruction's data register
// captures, what an update stores and what the device then does in
// Run-Test/Idle, over the memories of FpgaMemory and the behaviour chosen in
// FpgaSettings. sim/FPGA.md describes the device as a whole.
//
// Session state (programming mode, pass key match, key selector, AES stream,
// row being loaded, status) lives here and is lost with the object; the
// memories are kept by FpgaMemory.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/cipher.h"
#include "sim/fpga_memory.h"
#include "sim/fpga_register.h"
#include "sim/fpga_settings.h"
#include "sim/tap.h"

namespace updater::sim {

class FpgaDevice {
 public:
  using Bytes = FpgaRegister::Bytes;

  // The instruction codes the device knows (IDCODE 0x0F and BYPASS 0xFF come
  // with the TAP; 0xC0 is a preparation step that selects BYPASS).
  enum Op : uint8_t {
    kOpPreload = 0x01,
    kOpExitWake = 0x07,
    kOpAesVerify = 0x0A,
    kOpNvmEncData = 0x0C,
    kOpNvmEncCommit = 0x0D,
    kOpUsercode = 0x0E,
    kOpEnterProgramming = 0x80,
    kOpExitProgramming = 0x81,
    kOpArrayProgram = 0x83,
    kOpStatus = 0x84,
    kOpErase = 0x85,
    kOpRowAddress = 0x87,
    kOpRowData = 0x89,
    kOpPasskeyProgram = 0x8B,
    kOpRlockProgram = 0x8C,
    kOpVerify0 = 0x8D,
    kOpVerify1 = 0x8E,
    kOpAesKeyProgram = 0x91,
    kOpPasskeyMatch = 0x92,
    kOpFromRead = 0x93,
    kOpFromProgram = 0x9B,
    kOpFromVerify = 0x9C,
    kOpFromAddress = 0x9F,
    kOpSecurityProgram = 0xA3,
    kOpSecurityRead = 0xA4,
    kOpFromEncData = 0xA5,
    kOpFromEncProgram = 0xA6,
    kOpUrowProgram = 0xA7,
    kOpUrowRead = 0xA8,
    kOpRowSelect = 0xA9,
    kOpKeySelect = 0xAC,
    kOpNvmRead = 0xB7,
    kOpNvmAddress = 0xB8,
    kOpNvmData = 0xB9,
    kOpNvmProgram = 0xBA,
    kOpFactoryRowRead = 0xBF,
    kOpAesInit = 0xDD,
    kOpArrayEncData = 0xDF,
    kOpFactoryRowSelect = 0xF9,
  };

  // Status register bits (instruction 0x84).
  static constexpr uint8_t kStatusBusy = 0x01;
  static constexpr uint8_t kStatusFailed = 0x02;
  static constexpr uint8_t kStatusAuthFailed = 0x08;

  FpgaDevice(const FpgaSettings& settings, FpgaMemory& memory, bool known_part);
  ~FpgaDevice();
  FpgaDevice(const FpgaDevice&) = delete;
  FpgaDevice& operator=(const FpgaDevice&) = delete;

  // Registers every instruction on `tap` and keeps the TAP's Capture-IR
  // value up to date.
  void attach(Tap& tap);

  // ---- for tests ----
  bool programming_mode() const { return programming_mode_; }
  bool pass_key_matched() const { return unlocked_; }
  uint8_t key_selector() const { return key_selector_; }
  int64_t row_address() const { return row_.address; }
  const Bytes& preload() const { return preload_; }
  uint32_t wake_ups() const { return wake_ups_; }  // instruction 0x07 after leaving programming
  // Capture-IR value: bit 0 set as IEEE 1149.1 asks, bit 2 set while a
  // programmed design runs (out of programming mode, array not blank).
  uint8_t ir_capture() const;
  // Hands the current Capture-IR value to the TAP, after the memories were
  // changed from outside (a board folder loaded).
  void refresh_ir_capture();

 private:
  struct Status {
    int64_t busy = 0;  // status reads left that show busy; kBusyForever
    bool failed = false;
  };
  // The row (or RLOCK) being loaded through 0x89 or 0xDF.
  struct RowLoad {
    int64_t address = -1;
    Bytes data;
    uint32_t bits = 0;        // bits loaded so far
    bool intact = true;       // every sealed unit opened
    Bytes half;               // first 128 bits of a sealed unit
    bool has_half = false;
    std::array<uint8_t, 24> select{};
    bool select_sent = false;
    std::array<uint8_t, 2> verify_result{};
  };
  struct Aes {
    uint32_t counter = 0;     // sealed units since the last initialisation
    bool auth_failed = false;
  };
  struct FlashRomState {
    uint8_t page = 0;
    uint8_t verify_result = 0;
    Bytes first_half;
    bool has_first_half = false;
  };
  struct Nvm {
    uint64_t address_image = 0;  // the 35 bits last written to 0xB8
    uint32_t page = 0;           // page the next program goes to
    uint32_t offset = 0;         // byte offset read by 0xB7
    bool address_ok = false;
    int64_t busy = 0;            // address access busy reads left
    std::array<uint32_t, kNvmPageWords> buffer{};
    uint32_t words = 0;
    bool overflow = false;
    int64_t program_busy = 0;
    bool program_failed = false;
    bool enc_failed = false;
  };

  using Hooks = FpgaRegister::Hooks;
  void add(Tap& tap, uint8_t op, std::size_t length, Hooks hooks);
  void add_identity(Tap& tap);
  void add_keys_and_security(Tap& tap);
  void add_array(Tap& tap);
  void add_flashrom(Tap& tap);
  void add_nvm(Tap& tap);

  // ---- common ----
  void begin_operation(int64_t busy);
  void fail() { status_.failed = true; }
  Bytes capture_status();
  void start_session();

  // ---- protection ----
  // The security settings as the engine numbers them (bits 0..23).
  uint32_t protection_flags() const;
  bool locked() const;
  bool protected_by(int flag_bit) const;
  const cipher::Key& key_for_data() const;

  // ---- identity, keys, security (fpga_device.cpp, fpga_security.cpp) ----
  Bytes capture_entry() const;
  Bytes capture_usercode() const;
  Bytes capture_factory_row() const;
  Bytes capture_security() const;
  void run_passkey_match();
  void run_aes_verify();
  void run_aes_init();
  void run_passkey_program();
  void run_aes_key_program();
  void run_security_program();

  // ---- array (fpga_array.cpp) ----
  void set_row_address(uint32_t value);
  void start_row_load();
  void load_plain_bits(const Bytes& bits, uint32_t count);
  void load_sealed_half(const Bytes& half);
  bool row_select_ok() const;
  bool row_ready() const;
  void run_erase();
  void run_row_program();
  void run_rlock_program();
  void run_verify(int half);
  void run_urow_program();
  Bytes capture_urow() const;

  // ---- FlashROM and NVM (fpga_flashrom_nvm.cpp) ----
  void run_from_program();
  void run_from_verify();
  void run_from_enc_program();
  Bytes capture_from_read() const;
  void run_nvm_address();
  Bytes capture_nvm_address();
  Bytes capture_nvm_read() const;
  void store_nvm_word(uint32_t word);
  void run_nvm_program();
  Bytes capture_nvm_program();
  void load_nvm_enc_data(const Bytes& unit);
  void run_nvm_enc_commit(const Bytes& unit);
  Bytes capture_nvm_enc_status() const;

  const FpgaSettings& settings_;
  FpgaMemory& memory_;
  bool known_part_;
  Tap* tap_ = nullptr;
  std::vector<std::unique_ptr<FpgaRegister>> registers_;

  bool programming_mode_ = false;
  bool unlocked_ = false;
  uint8_t key_selector_ = 0;
  Bytes preload_;
  uint32_t wake_ups_ = 0;
  uint8_t factory_selector_ = 0;
  uint8_t passkey_verdict_ = 0;
  uint8_t aes_verdict_ = 0;
  Bytes written_;  // data of the last update, for the operation that follows

  Status status_;
  RowLoad row_;
  Aes aes_;
  FlashRomState from_;
  Nvm nvm_;
};

}  // namespace updater::sim
