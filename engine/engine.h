#pragma once
// The FPGA programming engine: a job driven by an argument list (action name
// and DAT file) over the Fs2 JTAG port, reporting through the host hooks.
//
// One Engine object is one engine instance with its own state record; the
// routines are its private member functions, defined in one source file per
// concern:
//   entry.cpp     engine_main, options, file load, port bring-up, output helpers
//   tap.cpp       pin primitives, TAP moves, scans, delay
//   dat_image.cpp DAT block access, bounds, CRC, version, support flags
//   identify.cpp  identification, device information, security read
//   checks.cpp    AES, pass key, factory row, dual key, calibration
//   sequence.cpp  job, dispatch, entry and exit sequences, security pre-check
//   array.cpp     erase, UROW, array and RLOCK program/verify
//   flashrom_nvm_security.cpp  FlashROM, NVM, security, SILSIG, authentication
// and beside them, as plain data: instructions.h (the instruction codes),
// dat_blocks.h (the DAT block ids and support flags) and device_table.cpp
// (the parts, with their facts).

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dat_blocks.h"
#include "engine/device_table.h"
#include "engine/engine_host.h"
#include "engine/errors.h"
#include "engine/fs2_port.h"
#include "platform/clock.h"

namespace updater::testing {
class EngineProbe;  // the engine's test header
}  // namespace updater::testing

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

// How engine_print_value and engine_print_bytes write a number: "%lX"
// (upper-case hexadecimal, no leading zeros; bytes as two digits each) or
// "%ld" (signed decimal). The values are the engine's format numbers.
enum class PrintFormat : int { Hex = 0, Decimal = 1 };

// The engine state record: one per engine instance, reset at the start of
// every job (clear_job_state) but for what the entry sets up.
struct EngineState {
  uint8_t action_code = 0;       // the job's action (ActionCode); 0 for an unknown name
  uint8_t error_code = 0;        // the job's result: 0, or the first failing step's ErrorCode
  const uint8_t* dat_image = nullptr;  // the DAT image in memory, for the length of a job
  uint32_t dat_size = 0;         // bytes actually loaded; every image read stays below it
  uint32_t dat_length = 56;      // image length from the header (56 until one is read)
  uint32_t dat_avail = 0;        // bytes from the last accessed position to the image's end; 0: no such block
  uint32_t support_flags = 0;    // what the DAT file carries (kSupport* bit numbers, dat_blocks.h)
  uint32_t security_flags = 0;   // the device's security word (bits 0 to 23) and the job's run bits above
  uint8_t family_flags = 0;      // kFamily* bits (device_table.h): the identified part and the checks' findings
  uint32_t device_idcode = 0;    // the device's IDCODE, under the mask of its device table entry
  uint32_t idcode_read = 0;      // the IDCODE identification read from the device, unmasked
  uint32_t dat_idcode = 0;       // the IDCODE the DAT header names, as identification compared it
  uint8_t device_revision = 0;   // the top four bits of the device's IDCODE
  uint32_t row_count = 0;        // rows of the FPGA array of the identified part
  uint8_t block_count = 0;       // column blocks of the identified part
  uint32_t bsr_length = 0;       // boundary-scan register length of the identified part, in bits
  uint8_t opcode = 0;            // the instruction byte of the current instruction scan
  uint8_t scratch = 0;           // one-byte capture target of short scans
  std::array<uint8_t, 16> buffer_a{};  // work buffer of the device routines
  std::array<uint8_t, 16> buffer_b{};  // second work buffer of the device routines
  uint8_t tap_state = 0;         // TapStateNumber the TAP is in (0 before the first reset)
  uint8_t jtag_out = 0;          // the engine pin value last written (kPinTck, kPinTms, kPinTdi)
  void* port_handle = nullptr;   // passed to every port operation; the port may leave it null
  uint32_t delay_loops = 1000;   // clock spins per delay unit, set by calibrate_delay
  uint32_t cycle_count = 0;      // the UROW's program cycle count, read before an erase
  uint8_t key_select = 0;        // key selector of a dual key part's encrypted passes (1 or 2)
  uint32_t data_index = 0;       // bit position in the DAT block a pass is shifting from
  uint8_t verify_mode = 0;       // the 2-bit mode shifted with the row verify instructions
  uint8_t cache_id = 0;          // block id of the one-entry block cache (0: the header)
  uint32_t cache_start = 0;      // start offset of the cached block in the image
};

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
  const DeviceEntry* part = nullptr;  // the part a device answering that IDCODE is, if the table has it
  uint16_t support_flags = 0;      // the data the file carries (kSupport* bits)
  std::vector<uint8_t> blocks;     // the ids of the blocks present, in table order
  std::vector<uint8_t> actions;    // the action codes a job with this file runs a routine for
  // Why a job with this file cannot succeed, in the engine's words (the
  // CRC line, what is damaged); empty for a sound file.
  std::string problem;
  bool damaged = false;            // the problem is damage (error 100), not an unknown part or format

  // No problem: a job could use the file.
  bool sound() const { return problem.empty(); }
  // The CRC could be computed and is the one stored.
  bool crc_matches() const { return crc_checked && crc_computed == crc_stored; }
  // Block `id` is present in the block table.
  bool has_block(uint8_t id) const;
};

// Inspects a DAT image held in memory; no port, no device.
DatInspection inspect_dat(std::span<const uint8_t> image);

// True when a job of `action_code` on a file with these support flags runs
// a routine; false when it ends with "Action not found" (error 150).
bool action_has_routine(uint8_t action_code, uint32_t support_flags);

// The engine's public face: start a job with its arguments (its host hooks
// and port are given at construction), and read how it ended. Its progress
// and messages reach the host through the hooks. Everything else, the state
// record and the steps of a job, is the engine's own; its tests reach them
// through the engine's test header (EngineProbe).
class Engine {
 public:
  Engine(Fs2Port& port, EngineHost& host, platform::Clock& clock) : port_(port), host_(host), clock_(clock) {}

  // Runs one job: options (-a<action>, -p<port>), the DAT file (the last
  // other argument), port bring-up, delay calibration and the action.
  // Returns an EntryResult: kEntryRan, or 101 to 108.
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
  // The last job's error code (ErrorCode), when engine_main returned kEntryRan.
  uint8_t error_code() const { return s.error_code; }
  // What a stopped job left unfinished ("the FPGA array is erased and partly
  // programmed"); empty unless the last job ended with kErrorStopped.
  const std::string& stop_state() const { return stop_state_; }
  // The action code of an action name ("program"), kActionUnknown for none.
  static uint8_t lookup_action(const char* name);
  // The two IDCODEs the last job's identification compared: the device's
  // as read and the DAT file's, which tell a wrong part (kErrorIdcodeMismatch).
  uint32_t idcode_read() const { return s.idcode_read; }
  uint32_t dat_idcode() const { return s.dat_idcode; }

 private:
  friend class updater::testing::EngineProbe;
  // Reports a DAT path it cannot hand over as engine_main would.
  friend int start_engine_job(Engine& engine, const char* action, const char* filename);
  friend DatInspection inspect_dat(std::span<const uint8_t> image);
  friend bool action_has_routine(uint8_t action_code, uint32_t support_flags);
  // The checks of inspect_dat on this engine's state (dat_soundness.cpp);
  // `printed` takes what the checks printed since it was last asked.
  void inspect_image(std::span<const uint8_t> image, DatInspection& out, const std::function<std::string()>& printed);

  EngineState s;  // the state record

  // ---- entry and output (entry.cpp) ---------------------------------------------
  // True for GOOD; otherwise prints the port's error text, switches JTAG off
  // and closes the port, and returns false.
  bool port_ok(uint32_t status);
  // A new log line (_myprint).
  void engine_print(const char* text);
  // Appends `value` to the last log line (_myprintl) in `format`.
  void engine_print_value(uint32_t value, PrintFormat format);
  // The status bar text (_mystatus).
  void engine_status(const char* text);
  // The progress bar position (_myprogress).
  void engine_progress(uint32_t value);
  // An "ERROR: " log line for `code` (_myerror).
  void engine_error(uint32_t code);
  // Appends the bytes to the current line: two upper-case hex digits each
  // (Hex) or decimal (Decimal), separated by spaces.
  void engine_print_bytes(const uint8_t* bytes, uint32_t count, PrintFormat format);
  // The steps of engine_main; each returns 0 or its entry result.
  int load_file(const char* file);
  int bring_port_up(const char* port_name);
  // Switches JTAG off, closes the port and cleans it up.
  void tear_port_down();

  // ---- pin primitives (tap.cpp) ------------------------------------------------
  // What a failed port operation throws; engine_main ends the job with it.
  struct PortFailure {
    uint32_t status;
  };
  // Throws PortFailure when `status` is not GOOD, after port_ok reported it.
  void require_port(uint32_t status) {
    if (status != GOOD) [[unlikely]]
      port_failed(status);
  }
  // Throws PortFailure for `status`.
  [[noreturn]] void port_failed(uint32_t status);
  // Writes engine pin value `v` to the port (Fs2AltWrite).
  void write_pins(uint8_t v);
  // Reads TDO from the port: 0x80 when TDO is high, 0 when low.
  uint8_t read_tdo();
  // TCK high, TMS and TDI low.
  void reset_pins();
  // One clock with TMS `tms`, TDI as it was.
  void tap_clock(bool tms);
  // One clock with TMS `tms` and TDI `tdi`.
  void clock_bit(bool tms, bool tdi);
  // As clock_bit, reading TDO while TCK is low; returns read_tdo's value.
  uint8_t clock_capture(bool tms, bool tdi);
  // clock_capture whose read the port may answer at the scan's end.
  void clock_capture_queued(bool tms, bool tdi, uint8_t* read);

  // ---- TAP controller and scans (tap.cpp) ---------------------------------------
  // Walks the TAP from tap_state to `target` with the fixed TMS sequences;
  // a target without one is error kErrorTapMove.
  void tap_goto(uint8_t target);
  // `n` clocks with TMS low (Run-Test/Idle or a Pause state).
  void idle_clocks(uint8_t n);
  // The last bit of a scan leaves Shift-IR/DR for Exit1-IR/DR.
  void leave_shift_state();
  // Shifts `n` bits of `data` (null: zeros) from bit `start_bit` of its
  // first byte, without capture; with `last`, the n-th bit leaves the shift
  // state.
  void shift_in(uint8_t start_bit, uint32_t n, const uint8_t* data, bool last);
  // Shifts `n` bits of `data` (null: zeros) from bit 0, capturing TDO into
  // `out`; the last bit leaves the shift state.
  void shift_capture(uint32_t n, const uint8_t* data, uint8_t* out);
  // shift_capture in two steps: the scan with its reads queued, then the
  // reads answered into `out` (bit i of the scan in bit i % 8 of out[i / 8]).
  void queue_capture(uint32_t n, const uint8_t* data);
  void collect_capture(uint8_t* out);
  // Shifts `n` bits of DAT block `block` from bit `start_bit`, the last bit
  // leaving the shift state.
  void dat_shift_in(uint8_t block, uint32_t n, uint32_t start_bit);
  // Shifts `n` bits of DAT block `block` from the byte holding `start_bit`,
  // capturing TDO into `out`; an absent block is reported and not shifted.
  void dat_shift_capture(uint8_t block, uint8_t n, uint32_t start_bit, uint8_t* out);
  // The preparation step: instruction scan 0xC0 to Run-Test/Idle, 1 idle clock.
  void prepare_c0();
  // Instruction scan of `instruction`, ending in `end_state`.
  void ir_scan(uint8_t instruction, uint8_t end_state);
  // The same, capturing the instruction register into `out`.
  void ir_scan_capture(uint8_t instruction, uint8_t* out, uint8_t end_state);
  // "write n bits of S, k idle clocks" (S null: zeros).
  void dr_write(uint32_t n, const uint8_t* data, uint8_t idle);
  // "write n bits of DAT block b from bit p, k idle clocks".
  void dr_write_dat(uint8_t block, uint32_t n, uint32_t start_bit, uint8_t idle);
  // "read n bits into D" (shifting `data` in, zeros when null), ending in
  // `end_state` (Pause-DR unless named).
  void dr_read(uint32_t n, uint8_t* out, const uint8_t* data = nullptr, uint8_t end_state = kPauseDr);

  // ---- delay (tap.cpp) -----------------------------------------------------------
  // Waits `n` units of about 3 microseconds, after sending what is queued.
  void engine_delay(uint32_t n);
  // Measures delay_loops against the clock; once per job, after port bring-up.
  void calibrate_delay();
  // engine_delay's first step: what is queued leaves the host before a wait.
  void send_before_wait();

  // ---- DAT image (dat_image.cpp) --------------------------------------------------
  // Looks block `id` up in the block table into the cache; dat_avail 0 when
  // it is absent.
  void find_block(uint8_t id);
  // Where bit `bit` of block `block` lies in the image; dat_avail says how
  // many bytes follow.
  const uint8_t* dat_ptr(uint8_t block, uint32_t bit);
  // `count` bytes (at most 4) from byte `offset` of block `block`, little-endian.
  uint32_t dat_read(uint8_t block, uint32_t offset, uint8_t count);
  // `count` bytes from header offset `offset`, whatever block is cached.
  uint32_t header_read(uint32_t offset, uint8_t count);
  // The image's CRC against its last two bytes; kErrorDatImage when it differs.
  void check_dat_crc();
  // kErrorDatVersion for a file of a newer format.
  void check_dat_version();
  // support_flags from the header.
  void read_support_flags();
  // Refuses an image whose header, table or length point outside the loaded
  // bytes: prints why and sets error_code. True when the image is sound.
  bool check_dat_bounds();
  // CRC-16/KERMIT of `count` bytes, as stored at the end of a DAT image.
  static uint16_t crc16(const uint8_t* bytes, uint32_t count);
  // Every image read goes through locate(), which stops at the smaller of
  // the length field and the loaded bytes.
  void attach_image(const uint8_t* image, uint32_t size);
  // Frees the loaded file at the end of a job.
  void release_image();
  // Prints why the image is damaged and sets kErrorDatImage.
  void refuse_damaged_image(const std::string& what);
  // The end of what may be read: the length field or the loaded bytes.
  uint32_t image_end() const;
  // The image byte `byte_offset` after `start`, or null (dat_avail 0) past
  // the image's end.
  const uint8_t* locate(uint32_t start, uint64_t byte_offset);
  // `count` bytes little-endian from `offset` after `start`, 0 past the end.
  uint32_t read_number(uint32_t start, uint32_t offset, uint8_t count);

  // ---- identification and information (identify.cpp) ------------------------------
  // Reads the IDCODE and finds the device table entry that both it and the
  // DAT file's IDCODE match: the geometry and family, or kErrorIdcodeMismatch.
  void identify_device();
  // "read_idcode": prints the IDCODE read now.
  void do_read_idcode();
  // "read_usercode": prints the user code as the expected SILSIG.
  void do_read_usercode();
  // Reads the UROW into buffer_b and its cycle count.
  void read_urow();
  // Reads the factory row into buffer_a.
  void read_factory_row();
  // "device_info": user information, FlashROM, serial number, security.
  void do_device_info();
  // "verify_device_info": the user lock, the UROW checksum and design name
  // against the DAT file.
  void do_verify_device_info();
  // Reads the device's security register into security_flags bits 0 to 23.
  void read_security();
  // The devices that run the factory row and dual key checks, and the one
  // device that may need the row-group select vector (device table columns).
  bool is_key_check_device() const;
  bool is_row_select_device() const;
  // The identified part is of family B.
  bool is_family_b() const;

  // ---- device checks (checks.cpp) ------------------------------------------------
  // The AES verification block against the device's key; kErrorAesKey when
  // the device does not accept it.
  void check_aes_mac();
  // Matches the DAT file's pass key with the device's (kPassKeyMatched) and
  // notes an all-zero key (kPassKeyZero).
  void check_pass_key();
  // Reads the factory row; on the row-select part it tells whether rows need
  // the select vector (kFamilyRowSelect).
  void check_factory_row();
  // Tells single from dual key parts (kFamilyDualKey, key_select).
  void check_dual_key();
  // Finds calibration data in NVM block 0 and refuses DAT data that would
  // overwrite it (kErrorCalibrationOverlap).
  void check_calibration();
  // Selects the key `value` (3 bits) on a dual key part.
  void select_key(uint8_t value);
  // Initialises the AES engine.
  void aes_init();
  // Shifts kAesTestBlock through the AES verify register; verdict in buffer_b.
  void test_aes_key();

  // security_flags run bits set by the pass key check.
  static constexpr uint32_t kPassKeyMatched = 1u << 24;
  static constexpr uint32_t kPassKeyZero = 1u << 25;
  // The block shifted into the AES verify register to tell single key parts
  // from dual key parts; a fixed value of our own, the same for every part.
  static constexpr std::array<uint8_t, 16> kAesTestBlock = {
      0x3C, 0xA5, 0x5A, 0xC3, 0x96, 0x69, 0x0F, 0xF0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1};

  // ---- job sequence (sequence.cpp) -----------------------------------------------
  // A job on the loaded image: the DAT checks, a TAP reset and the dispatch;
  // returns error_code.
  uint8_t run_engine();
  // Resets the state record for a new job.
  void clear_job_state();
  // Identification, the entry sequence, the security read and checks, the
  // action's routine and the exit sequence.
  void dispatch_action();
  // Puts the device into its programming state, with the preload and the
  // key checks (kErrorProgrammingMode when it does not enter it).
  void entry_sequence();
  // Takes the device out of its programming state and resets the TAP.
  void exit_sequence();
  // Refuses a job the device's security settings forbid (kErrorPassKey,
  // kErrorSecurityRequest).
  void check_security_request();
  // One row of the dispatch table: an action's routine, and whether the
  // DAT file's support flags let it run (null: always).
  struct ActionRoutine {
    uint8_t code;
    void (Engine::*run)();
    bool (*supported)(uint32_t support_flags);
  };
  // The routine of `action_code`; null for none ("read_usercode" runs
  // before the entry sequence and has none).
  static const ActionRoutine* find_routine(uint8_t action_code);
  // A safe point: true, with kErrorStopped and `state` kept, when the host
  // asks the job to stop. The caller returns at once.
  bool stop_here(std::string_view state);
  // What a stop in a verify pass leaves: within "program" the data is
  // written but not yet checked (`unverified`); any other action changed
  // nothing.
  std::string_view verify_stop_state(std::string_view unverified) const;

  // ---- erase, array, RLOCK (array.cpp) -------------------------------------------
  // "erase": the erase of what the DAT file carries.
  void do_erase();
  // "program": erase, then every part the DAT file carries, each verified.
  void do_program();
  // "verify": every plain part the DAT file carries against the device.
  void do_verify();
  // Erases the array, security, FlashROM pages and UROW as the file asks,
  // keeping the UROW's image to write back.
  void erase_device();
  // Writes the UROW: design name, checksum and cycle count.
  void urow_program();
  // Polls the status until ready; kErrorStatusTimeout when it never is.
  void poll_status();
  // Polls the erase status until ready; kErrorErase when it never is.
  void poll_erase_status();
  // Polls `polls` times, `delay` units apart, until no `busy_mask` bit is set.
  bool poll_until_clear(uint32_t polls, uint32_t delay, uint8_t busy_mask);
  // Row address: the first row, and the next.
  void first_row();
  void next_row();
  // Programs the loaded row and waits for it.
  void program_row();
  // Loads one row of plain array data from data_index on.
  void row_data_load();
  // Loads one row of encrypted array data from data_index on.
  void row_data_load_enc();
  // Both verify halves of row `row`; kErrorVerify with its number when one fails.
  void verify_row(int32_t row);
  // One verify half with `instruction`; prints `failure` and the row when it fails.
  bool verify_row_half(uint8_t instruction, int32_t row, const char* failure);
  // The row-group select vector of row `row`, on the part that needs it.
  void row_select_vector(int32_t row);
  // Progress every `every` rows.
  void row_progress(int32_t row, uint32_t every);
  // The plain and encrypted array passes.
  void array_program();
  void array_verify();
  void array_program_enc();
  void array_verify_enc();
  // Every row, last first, programmed or verified, plain or encrypted.
  void array_rows(bool encrypted, bool verify);
  // Programs the RLOCK from its DAT block, plain and encrypted.
  void rlock_program();
  void rlock_program_enc();
  // False, refusing the image as damaged, when the block holds fewer bits.
  bool dat_holds(uint8_t block, uint64_t bits);
  // Every block a program (or verify) pass will shift is whole in the image.
  bool program_data_present(bool programming);

  // security_flags run bits of the erase and UROW steps.
  static constexpr uint32_t kEraseAction = 1u << 26;
  static constexpr uint32_t kKeepDesignInfo = 1u << 27;

  // ---- FlashROM, NVM, security, authentication (flashrom_nvm_security.cpp) ----------
  // Has the device check the encrypted array data before anything is erased.
  void data_authenticate();
  // The status after an authentication scan; kErrorAuthentication on failure.
  void auth_status_check();
  // FlashROM pages of the page mask: plain program, verify, and encrypted
  // program.
  void from_program();
  void from_verify();
  void from_program_enc();
  // Shifts the FlashROM page number `page`.
  void from_select_page(uint8_t page);
  // NVM block `n`: plain program, verify, and encrypted program.
  void nvm_program(uint8_t n);
  void nvm_verify(uint8_t n);
  void nvm_program_enc(uint8_t n);
  // The 22-bit start address of segment `segment` of NVM block `n`.
  uint32_t nvm_segment_address(uint8_t n, uint32_t segment);
  // The 3-bit access value of segment `segment` of NVM block `n`.
  uint8_t nvm_segment_access(uint8_t n, uint32_t segment);
  // The address register image of `address` in buffer_b.
  void nvm_address_image(uint32_t address);
  // Shifts `address` into the NVM address register.
  void nvm_set_address(uint32_t address);
  // Reads the address register until its busy bits clear.
  bool nvm_wait_ready(uint32_t polls, uint8_t clocks_first);
  // Programs the loaded NVM page with access value `access`.
  bool nvm_program_page(uint8_t access);
  // The word read at the current NVM address is `expected`.
  bool nvm_read_matches(uint32_t expected);
  // One encrypted scan that also brings the device's status back.
  bool nvm_enc_scan(uint8_t instruction, uint8_t block, uint32_t start_bit, uint32_t delay);
  // NVM block `n`'s tables and data are whole in the image.
  bool nvm_data_present(uint8_t n, bool encrypted);
  // "program"'s security step: pass key, AES key and security register.
  void security_program();
  void passkey_program();
  void aes_key_program();
  void security_register_program();
  // Writes the device's security settings back with the DAT's SILSIG.
  void silsig_program();

  Fs2Port& port_;
  EngineHost& host_;
  platform::Clock& clock_;
  std::vector<uint8_t> image_;      // the loaded DAT file, for the length of a job
  std::string stop_state_;          // what a stopped job left unfinished
  std::vector<uint8_t> scan_reads_;  // the reads of the scan under way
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
