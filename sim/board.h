#pragma once
// The simulated board: the programmer (normal firmware or bootloader), the
// FPGA's TAP with its instructions, and the serial flash behind it. It plugs
// into the simulated HID device list like a real programmer into a USB port.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "sim/board_file.h"
#include "sim/board_lock.h"
#include "sim/bootloader.h"
#include "sim/fpga_core.h"
#include "sim/spi_flash.h"
#include "sim/tap.h"

namespace updater::sim {

enum class ProgrammerMode { Jtag, Bootloader };

// Transfers that fail on purpose. Indexes count the board's requests (or
// reply fetches) from 0 over its whole life; -1 is never.
struct Faults {
  int64_t fail_send_at = -1;
  int64_t fail_fetch_at = -1;
  int64_t unplug_after_requests = -1;  // unplugs once this many requests went through
  int64_t stall_from_request = -1;     // from this request on, nothing is answered
};

// The programmer's output pins as the firmware last drove them.
struct PinState {
  bool tck = true, tms = true, tdi = true, led_off = true;
};

class Connection;

class Board {
 public:
  // A USB string descriptor holds at most 126 characters.
  static constexpr std::size_t kMaxUsbSerialLength = 126;

  // Builds a board from the option text ("mode=jtag,fw=4,..."); a failure
  // for a bad option. A board with a folder (board=DIR)
  // holds the folder's lock (see BoardLock) from before it loads the folder
  // until it is destroyed, after its save; while another run holds it, the
  // board waits as `wait` says (board_lock=wait) or fails (board_lock=fail).
  static Result<std::unique_ptr<Board>> create(const std::string& options, const BoardLockWait& wait = {});
  // The folder the option text names (board=DIR); empty for none or for
  // text that does not parse.
  static std::filesystem::path folder_of(const std::string& options);
  // One line per option, for --help.
  static std::string options_help();
  // The option keys the board knows, for the shell's completion.
  static std::vector<std::string> option_keys();
  ~Board();  // cuts the connection a host may still hold
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // ---- the USB side ----------------------------------------------------------
  std::shared_ptr<platform::HidDevice> connection() const;  // null while unplugged
  bool plugged() const { return connection_ != nullptr; }
  void plug();
  void unplug();
  // With present_file=PATH: comes onto the bus when PATH has appeared since
  // the last look, and leaves it when PATH is gone. The device list looks
  // each time it is asked for.
  void follow_presence();
  // Leaves the bus and comes back in `mode` under a new path, as a real
  // programmer does when its bootloader starts the firmware.
  void reenumerate(ProgrammerMode mode);
  ProgrammerMode mode() const { return mode_; }
  // Names the board on the bus ("sim:N"); a board that is plugged in but
  // was never enumerated under another name takes the new name at once.
  void set_path_prefix(std::string prefix);

  // ---- parts -----------------------------------------------------------------
  Tap& tap() { return tap_; }
  SpiFlash& spi_flash() { return *spi_flash_; }
  FpgaCore& fpga() { return *fpga_; }
  Bootloader& bootloader() { return *bootloader_; }
  PinState& pins() { return pins_; }
  Faults& faults() { return faults_; }
  uint8_t firmware_version() const { return firmware_version_; }
  void set_firmware_version(uint8_t v) { firmware_version_ = v; }
  uint16_t vendor_id() const { return vendor_id_; }
  // False for a programmer whose pin-stream replies carry only the sample of
  // the first pin byte.
  bool replies_carry_every_sample() const { return every_sample_; }
  // The TDO level the programmer reads: the FPGA's, or one held low or high
  // (tdo=low|high), as on a chain with no device or a broken TDO wire.
  bool tdo() const { return tdo_held_.value_or(tap_.tdo()); }

  // True once the board has stopped answering (stall_after=N): every
  // transfer from then on fails. Over USB such a transfer gets no answer
  // at all, and the host's own time-out ends it.
  bool silent() const { return silent_; }

  uint64_t requests_seen() const { return requests_; }
  uint64_t replies_fetched() const { return replies_; }

  // Writes the memories into the board folder, if one was given, when they
  // differ from what the folder holds: a run wrote them, or an option that
  // says what the board stores (serial=, lock=, ...) differs from the
  // folder. So a run that changes nothing works on a read-only folder, and
  // leaves a new folder empty. The files are renamed into place with
  // `rename` (see BoardFileSet).
  Status save(const RenameFile& rename = rename_file) const;
  const std::filesystem::path& board_dir() const { return board_dir_; }

  // ---- called by the connection ---------------------------------------------
  bool handle_request(std::span<const uint8_t> report);
  bool read_reply(std::span<uint8_t> buffer);

 private:
  Board() = default;
  static Result<std::unique_ptr<Board>> create(KeyValues& kv, const BoardLockWait& wait);
  // Real time per transfer (transfer_us=N), as a USB control transfer takes.
  void take_transfer_time() const;
  BoardFileSet memory_files() const;

  ProgrammerMode mode_ = ProgrammerMode::Jtag;
  uint8_t firmware_version_ = 4;
  uint16_t vendor_id_ = 0x04D8;
  bool every_sample_ = true;
  std::optional<bool> tdo_held_;
  uint32_t transfer_us_ = 0;  // real time each transfer takes
  std::string usb_serial_;  // empty: the programmer reports no serial number
  std::filesystem::path board_dir_;
  BoardLockPolicy lock_policy_ = BoardLockPolicy::Wait;
  std::unique_ptr<BoardLock> folder_lock_;  // held for the board's whole life
  BoardFileSet memories_at_start_;  // as the folder held them, to tell whether they changed
  std::string path_prefix_ = "sim:0";
  std::filesystem::path present_file_;  // empty: the board stays on the bus
  bool present_seen_ = false;
  int enumerations_ = 0;

  Tap tap_;
  PinState pins_;
  std::unique_ptr<SpiFlash> spi_flash_;
  std::unique_ptr<FpgaCore> fpga_;
  std::unique_ptr<Bootloader> bootloader_;
  std::shared_ptr<Connection> connection_;
  std::array<uint8_t, 63> reply_{};
  Faults faults_;
  uint64_t requests_ = 0;
  uint64_t replies_ = 0;
  bool silent_ = false;
};

// The simulated USB bus: the boards that are plugged in, for the controller.
class SimHidBackend final : public platform::HidBackend {
 public:
  void add(Board& board);
  std::vector<platform::HidDeviceInfo> enumerate() override;
  Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo& info) override;

 private:
  std::vector<Board*> boards_;
};

// The programmer firmware's pin stream, byte shift and version commands.
void run_firmware_request(Board& board, std::span<const uint8_t> report, std::array<uint8_t, 63>& reply);

}  // namespace updater::sim
