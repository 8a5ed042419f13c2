#pragma once
// The FPGA programming engine: a job driven by an argument list (action name
// and DAT file) over the Fs2 JTAG port, reporting through the host hooks.
//
// One Engine object is one engine instance with its own state record; the
// routines are its member functions, defined in one source file per concern:
//   entry.cpp     engine_main, options, file load, port bring-up, output helpers
//   tap.cpp       pin primitives, TAP moves, scans, delay
//   dat_image.cpp DAT block access, bounds, CRC, version, support flags
//   identify.cpp  identification, device information, security read
//   checks.cpp    AES, pass key, factory row, dual key, calibration
//   sequence.cpp  job, dispatch, entry and exit sequences, security pre-check
//   array.cpp     erase, UROW, array and RLOCK program/verify
//   flashrom_nvm_security.cpp  FlashROM, NVM, security, SILSIG, authentication

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine_host.h"
#include "engine/errors.h"
#include "engine/fs2_port.h"
#include "platform/clock.h"

namespace updater::engine {

// TAP states as the engine numbers them.
enum TapStateNumber : uint8_t {
  kTestLogicReset = 1,
  kRunTestIdle = 2,
  kShiftDr = 3,
  kShiftIr = 4,
  kExit1Dr = 5,
  kExit1Ir = 6,
  kPauseDr = 7,
  kPauseIr = 8,
  kUpdate = 9,
  kCaptureDr = 11,
};

// Action codes.
enum ActionCode : uint8_t {
  kActionUnknown = 0,
  kActionDeviceInfo = 1,
  kActionReadIdcode = 2,
  kActionErase = 3,
  kActionEraseAll = 4,
  kActionProgram = 5,
  kActionVerify = 6,
  kActionEncDataAuthentication = 7,
  kActionEraseArray = 8,
  kActionProgramArray = 9,
  kActionVerifyArray = 10,
  kActionEraseFrom = 11,
  kActionProgramFrom = 12,
  kActionVerifyFrom = 13,
  kActionEraseSecurity = 14,
  kActionProgramSecurity = 15,
  kActionProgramNvm = 16,
  kActionVerifyNvm = 17,
  kActionVerifyDeviceInfo = 18,
  kActionReadUsercode = 19,
  kActionProgramNvmActiveArray = 20,
  kActionVerifyNvmActiveArray = 21,
};

// The engine state record: one per engine instance.
struct EngineState {
  uint8_t action_code = 0;
  uint8_t error_code = 0;
  const uint8_t* dat_image = nullptr;
  uint32_t dat_size = 0;     // bytes actually loaded; every image read stays below it
  uint32_t dat_length = 56;  // image length from the header
  uint32_t dat_avail = 0;
  uint32_t support_flags = 0;
  uint32_t security_flags = 0;
  uint8_t family_flags = 0;
  uint32_t device_idcode = 0;
  // Both IDCODEs identification compared, as they were: the device's as
  // read, and the one the DAT header names.
  uint32_t idcode_read = 0;
  uint32_t dat_idcode = 0;
  uint8_t device_revision = 0;
  uint32_t row_count = 0;
  uint8_t block_count = 0;
  uint32_t bsr_length = 0;
  uint8_t opcode = 0;
  uint8_t scratch = 0;
  std::array<uint8_t, 16> buffer_a{};
  std::array<uint8_t, 16> buffer_b{};
  uint8_t tap_state = 0;
  uint8_t jtag_out = 0;
  void* port_handle = nullptr;
  uint32_t delay_loops = 1000;
  uint32_t cycle_count = 0;
  uint8_t key_select = 0;
  uint32_t data_index = 0;
  uint8_t verify_mode = 0;
  // One-entry block cache.
  uint8_t cache_id = 0;
  uint32_t cache_start = 0;
};

// One entry of the engine's identification table: a device matches when
// its IDCODE and the DAT file's, each ANDed with `mask`, both equal `value`.
struct DevicePart {
  uint32_t mask;
  uint32_t value;
  uint8_t family;  // Engine::kFamilyA or Engine::kFamilyB
  uint32_t row_count;
  uint8_t block_count;
  uint32_t bsr_length;
};
// The table, in the order identification tries it.
std::span<const DevicePart> device_parts();
// The first part that a device answering `device_idcode` and a file naming
// `dat_idcode` both match; null when none does.
const DevicePart* find_part(uint32_t device_idcode, uint32_t dat_idcode);

// What a DAT file holds and whether a job could use it, found from the file
// alone with the engine's own checks (bounds, CRC, version, the data each
// action needs), before any device is involved.
struct DatInspection {
  uint64_t size = 0;               // bytes in the file
  uint32_t length = 0;             // the header's length field (0 when the file has no header)
  bool crc_checked = false;        // the length fits the file, so the CRC could be computed
  uint16_t crc_computed = 0;       // over bytes 0 to length - 3
  uint16_t crc_stored = 0;         // the two bytes at length - 2
  bool newer_format = false;       // made by a newer design tool; refused by the version check
  uint32_t idcode = 0;             // the IDCODE the header names
  const DevicePart* part = nullptr;  // the part a device with that IDCODE is, if the table has it
  uint16_t support_flags = 0;      // the data the file carries (Engine::kSupport... bits)
  std::vector<uint8_t> blocks;     // the ids of the blocks present, in table order
  std::vector<uint8_t> actions;    // the action codes a job with this file runs a routine for
  // Why a job with this file cannot succeed, in the engine's words (the
  // CRC line, "data file is damaged: ..."); empty for a sound file.
  std::string problem;
  bool damaged = false;            // the problem is damage (error 100), not an unknown part or format

  bool sound() const { return problem.empty(); }
  bool crc_matches() const { return crc_checked && crc_computed == crc_stored; }
  bool has_block(uint8_t id) const;
};

// Inspects a DAT image held in memory; no port, no device.
DatInspection inspect_dat(std::span<const uint8_t> image);

// True when a job of `action_code` on a file with these support flags runs
// a routine; false when it ends with "Action not found" (error 150).
bool action_has_routine(uint8_t action_code, uint32_t support_flags);

class Engine {
 public:
  Engine(Fs2Port& port, EngineHost& host, platform::Clock& clock) : port_(port), host_(host), clock_(clock) {}

  // ---- entry (entry.cpp) --------------------------------------------------------
  // An EntryResult: kEntryRan, or 101 to 108.
  //
  // A port operation that fails while the job runs (the programmer stopped
  // answering) ends the job at once with kErrorPortFailure: the pin
  // primitives and the delay throw PortFailure, and engine_main catches it.
  // No later step runs, so no verdict is drawn from TDO samples that were
  // never read and no other error code can replace it.
  //
  // A stop asked through the host (EngineHost::stop_requested) is taken at
  // the next safe point: between array rows, FlashROM pages and NVM pages.
  // The pass returns with kErrorStopped, which no later step replaces, and
  // the exit sequence still runs, so the device leaves its programming state.
  int engine_main(int argc, const char* const argv[]);
  uint8_t error_code() const { return s.error_code; }
  // What a stopped job left unfinished ("the FPGA array is erased and partly
  // programmed"); empty unless the last job ended with kErrorStopped.
  const std::string& stop_state() const { return stop_state_; }

  EngineState s;  // the state record; open to tests

  // Output helpers: the routines report through these only.
  bool port_ok(uint32_t status);
  void engine_print(const char* text);
  void engine_print_value(uint32_t value, int format);  // 0 "%lX", 1 "%ld"
  void engine_status(const char* text);
  void engine_progress(uint32_t value);
  void engine_error(uint32_t code);
  // Appends the bytes to the current line: two upper-case hex digits each
  // (format 0) or decimal (format 1), separated by spaces.
  void engine_print_bytes(const uint8_t* bytes, uint32_t count, int format);
  static uint8_t lookup_action(const char* name);

  // ---- TAP, scans, delay (tap.cpp) ------------------------------------------------
  struct PortFailure {
    uint32_t status;
  };
  // Throws PortFailure when `status` is not GOOD, after port_ok reported it.
  void require_port(uint32_t status) {
    if (status != GOOD) [[unlikely]]
      port_failed(status);
  }
  [[noreturn]] void port_failed(uint32_t status);
  void write_pins(uint8_t v);
  uint8_t read_tdo();
  void reset_pins();
  void tap_clock(bool tms);
  void clock_bit(bool tms, bool tdi);
  uint8_t clock_capture(bool tms, bool tdi);
  void tap_goto(uint8_t target);
  void idle_clocks(uint8_t n);
  void shift_in(uint8_t start_bit, uint32_t n, const uint8_t* data, bool last);
  void shift_capture(uint32_t n, const uint8_t* data, uint8_t* out);
  void dat_shift_in(uint8_t block, uint32_t n, uint32_t start_bit);
  void dat_shift_capture(uint8_t block, uint8_t n, uint32_t start_bit, uint8_t* out);
  void prepare_c0();  // instruction scan 0xC0 to Run-Test/Idle, 1 idle clock
  void engine_delay(uint32_t n);
  void calibrate_delay();
  // Scan patterns: instruction scan ending in `end_state`; with capture.
  void ir_scan(uint8_t instruction, uint8_t end_state);
  void ir_scan_capture(uint8_t instruction, uint8_t* out, uint8_t end_state);
  // "write n bits of S, k idle clocks" (S null: zeros).
  void dr_write(uint32_t n, const uint8_t* data, uint8_t idle);
  // "write n bits of DAT block b from bit p, k idle clocks".
  void dr_write_dat(uint8_t block, uint32_t n, uint32_t start_bit, uint8_t idle);
  // "read n bits into D", ending in `end_state` (Pause-DR unless named).
  void dr_read(uint32_t n, uint8_t* out, const uint8_t* data = nullptr, uint8_t end_state = kPauseDr);

  // ---- DAT image (dat_image.cpp) ------------------------------------------------
  void find_block(uint8_t id);
  const uint8_t* dat_ptr(uint8_t block, uint32_t bit);
  uint32_t dat_read(uint8_t block, uint32_t offset, uint8_t count);
  uint32_t header_read(uint32_t offset, uint8_t count);
  void check_dat_crc();
  void check_dat_version();
  void read_support_flags();
  // Refuses an image whose header, table or length point outside the loaded
  // bytes: prints why and sets error_code. True when the image is sound.
  bool check_dat_bounds();
  // CRC-16/KERMIT of `count` bytes, as stored at the end of a DAT image.
  static uint16_t crc16(const uint8_t* bytes, uint32_t count);

  // ---- identification and information (identify.cpp) ------------------------------
  void identify_device();
  void do_read_idcode();
  void do_read_usercode();
  void read_urow();
  void read_factory_row();
  void do_device_info();
  void do_verify_device_info();
  void read_security();
  // The devices that run the factory row and dual key checks, and the one
  // device that may need the row-group select vector.
  bool is_key_check_device() const;
  bool is_row_select_device() const;
  bool is_family_b() const;

  // family_flags bits.
  static constexpr uint8_t kFamilyA = 0x01;
  static constexpr uint8_t kFamilyB = 0x02;
  static constexpr uint8_t kFamilyDualKey = 0x08;
  static constexpr uint8_t kFamilyCalibrated = 0x10;
  static constexpr uint8_t kFamilyRowSelect = 0x20;

  // ---- device checks (checks.cpp) ------------------------------------------------
  void check_aes_mac();
  void check_pass_key();
  void check_factory_row();
  void check_dual_key();
  void check_calibration();
  void select_key(uint8_t value);
  void aes_init();
  void test_aes_key();

  // security_flags run bits set by the pass key check.
  static constexpr uint32_t kPassKeyMatched = 1u << 24;
  static constexpr uint32_t kPassKeyZero = 1u << 25;
  // The block shifted into the AES verify register to tell single key parts
  // from dual key parts; a fixed value of our own, the same for every part.
  static constexpr std::array<uint8_t, 16> kAesTestBlock = {
      0x3C, 0xA5, 0x5A, 0xC3, 0x96, 0x69, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1};

  // ---- job sequence (sequence.cpp) -----------------------------------------------
  uint8_t run_engine();
  void clear_job_state();
  void dispatch_action();
  void entry_sequence();
  void exit_sequence();
  void check_security_request();

  // ---- erase, array, RLOCK (array.cpp) -------------------------------------------
  void do_erase();
  void do_program();
  void do_verify();
  void erase_device();
  void urow_program();
  void poll_status();
  void poll_erase_status();
  void first_row();
  void next_row();
  void program_row();
  void row_data_load();
  void row_data_load_enc();
  void verify_row(int32_t row);
  void row_select_vector(int32_t row);
  void array_program();
  void array_verify();
  void rlock_program();
  void array_program_enc();
  void array_verify_enc();
  void rlock_program_enc();

  // support_flags bits: the data a DAT file carries (bit numbers).
  static constexpr int kSupportArray = 0;
  static constexpr int kSupportFlashRom = 1;
  static constexpr int kSupportNvm0 = 3;  // NVM block n: bit 3 + n
  static constexpr int kSupportSecurity = 8;
  static constexpr int kSupportAesKey = 9;
  static constexpr int kSupportEncArray = 10;
  static constexpr int kSupportEncFlashRom = 11;
  static constexpr int kSupportEncNvm0 = 12;  // encrypted NVM block n: bit 12 + n
  // security_flags run bits of the erase and UROW steps.
  static constexpr uint32_t kEraseAction = 1u << 26;
  static constexpr uint32_t kKeepDesignInfo = 1u << 27;

  // ---- FlashROM, NVM, security, authentication (flashrom_nvm_security.cpp) ----------
  void data_authenticate();
  void auth_status_check();
  void from_program();
  void from_verify();
  void from_program_enc();
  void nvm_program(uint8_t n);
  void nvm_verify(uint8_t n);
  void nvm_program_enc(uint8_t n);
  void security_program();
  void passkey_program();
  void aes_key_program();
  void security_register_program();
  void silsig_program();
  uint32_t nvm_segment_address(uint8_t n, uint32_t segment);

 private:
  // ---- helpers of array.cpp and flashrom_nvm_security.cpp ----------------------------
  // A safe point: true, with kErrorStopped and `state` kept, when the host
  // asks the job to stop. The caller returns at once.
  bool stop_here(std::string_view state);
  // What a stop in a verify pass leaves: within "program" the data is
  // written but not yet checked (`unverified`); any other action changed
  // nothing.
  std::string_view verify_stop_state(std::string_view unverified) const;
  bool poll_until_clear(uint32_t polls, uint32_t delay, uint8_t busy_mask);
  bool verify_row_half(uint8_t instruction, int32_t row, const char* failure);
  void row_progress(int32_t row, uint32_t every);
  void array_rows(bool encrypted, bool verify);
  // False, refusing the image as damaged, when the block holds fewer bits.
  bool dat_holds(uint8_t block, uint64_t bits);
  bool program_data_present(bool programming);
  bool nvm_data_present(uint8_t n, bool encrypted);
  void from_select_page(uint8_t page);
  uint8_t nvm_segment_access(uint8_t n, uint32_t segment);
  void nvm_address_image(uint32_t address);
  void nvm_set_address(uint32_t address);
  bool nvm_wait_ready(uint32_t polls, uint8_t clocks_first);
  bool nvm_program_page(uint8_t access);
  bool nvm_read_matches(uint32_t expected);
  bool nvm_enc_scan(uint8_t instruction, uint8_t block, uint32_t start_bit, uint32_t delay);

  // The checks of inspect_dat, on this engine's state (dat_inspection.cpp);
  // `printed` takes what the checks printed since it was last asked.
  friend DatInspection inspect_dat(std::span<const uint8_t> image);
  void inspect_image(std::span<const uint8_t> image, DatInspection& out, const std::function<std::string()>& printed);

  Fs2Port& port_;
  EngineHost& host_;
  platform::Clock& clock_;
  std::vector<uint8_t> image_;  // the loaded DAT file, for the length of a job
  std::string stop_state_;

  // entry.cpp: the steps of engine_main; each returns 0 or its entry result.
  int load_file(const char* file);
  int bring_port_up(const char* port_name);
  void tear_port_down();
  // tap.cpp: the last bit of a scan leaves Shift-IR/DR for Exit1-IR/DR.
  void leave_shift_state();
  // clock_capture whose read the port may answer at the scan's end.
  void clock_capture_queued(bool tms, bool tdi, uint8_t* read);
  // engine_delay's first step: what is queued leaves the host before a wait.
  void send_before_wait();
  std::vector<uint8_t> scan_reads_;  // the reads of the scan under way
  // dat_image.cpp: every image read goes through locate(), which stops at
  // the smaller of the length field and the loaded bytes.
  void attach_image(const uint8_t* image, uint32_t size);
  void release_image();
  void refuse_damaged_image(const std::string& what);
  uint32_t image_end() const;
  const uint8_t* locate(uint32_t start, uint64_t byte_offset);
  uint32_t read_number(uint32_t start, uint32_t offset, uint8_t count);
};

// The action names engine_main takes after -a, by action code (code =
// index + 1), and its usage text, line by line as it prints them.
std::span<const char* const> action_names();
std::span<const char* const> usage_lines();
// Actions that only look at the device: identification, information and
// verify. Every other action erases or programs something.
bool is_reading_action(uint8_t code);

// Starts a job from the host's job variables: the action option and the DAT
// path. Returns the entry result.
int start_engine_job(Engine& engine, const char* action, const char* filename);

// The DAT path as start_engine_job hands it to engine_main, which reads
// arguments beginning with '-' or '/' as options: "./" before a relative
// path that begins with '-', an absolute path rewritten relative to the
// current folder ("../top.dat" from a subfolder of the file's folder).
// Empty when an absolute path cannot be rewritten (no current folder).
std::string engine_file_argument(const std::string& path);

}  // namespace updater::engine
