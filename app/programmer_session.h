#pragma once
// The programmer session: everything that talks to the programmer, with no
// toolkit in it. It owns the HID controller and the connected programmer,
// the link, the JTAG port, the engine, the flash and firmware-update parts,
// the operation guard, the stop request and the fast-link policy, and offers
// typed operations. Every operation goes through the one guard and returns
// one Outcome, built after its last transfer, final flush included; its
// result texts are shown, and what it made is kept, only then.
//
// The window model drives it and shows what it reports through a
// SessionView; the CLI and the Qt window reach it through the window model.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "engine/engine.h"
#include "fwupdate/firmware_update.h"
#include "jtagport/hidjtag.h"
#include "link/jtag_cable.h"
#include "link/programmer_link.h"
#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/reporter.h"
#include "platform/result.h"
#include "spiflash/flash_actions.h"

namespace updater {

// The mode a programmer shows up in, told by its product ID. The values are
// the window's mode numbers (`dev_mode`).
enum class DevMode : int {
  None = 0,            // the last scan found no new programmer
  FirmwareUpdate = 1,  // its bootloader runs (0xDEAD)
  JtagProgrammer = 2,  // its normal firmware runs (0xBEEF)
};

// A programmer as a device scan connected it.
struct Connection {
  platform::HidDeviceInfo info;
  DevMode mode = DevMode::None;
  int version = 0;           // the low byte of its version answer
  bool answered = false;     // every request of its connection went through
};

// What the session reports to: the window's log, status bar and progress
// bar (the Reporter operations), and the session's events.
class SessionView : public platform::Reporter {
 public:
  // A scan connected a programmer; its version is known, its pins are not
  // set yet.
  virtual void connected(const Connection& connection) { (void)connection; }
  virtual void operation_began(const std::string& what) { (void)what; }
  // After the outcome is decided and the result texts are shown.
  virtual void operation_ended(const Outcome& outcome) { (void)outcome; }
  // Polled at the safe points: true once the user asked for a stop by other
  // means than request_stop (the CLI's signals).
  virtual bool stop_signalled() { return false; }
  // Whether what the face records of the running operation (the CLI's
  // trace) was written whole; what could not be when not. Asked before an
  // operation's result is put in place (a file read is renamed into place):
  // with a record that is not whole, it is not.
  virtual Status record_written() { return {}; }
  // Called between the transfers of an operation, every
  // ProgrammerSession::kResponsiveEvery of host time at the most, while
  // transfers go on: a window handles its pending events here, so it
  // repaints and sees Stop during a long read that reports nothing.
  virtual void keep_responsive() {}
};

// Runs an FPGA engine job with the action option and the DAT path; returns
// the entry result. The default runs the real engine; tests may fake it.
using EngineJob = std::function<int(const char* action, const char* file)>;

enum class Pin { Tms, Tdi, Tck };

// How "Read JTAG ID Code" starts its result line.
inline constexpr const char* kIdcodeLine = "FPGA ID Code: ";

class ProgrammerSession {
 public:
  ProgrammerSession(platform::HidBackend& backend, platform::Clock& clock, SessionView& view);
  ~ProgrammerSession();
  ProgrammerSession(const ProgrammerSession&) = delete;
  ProgrammerSession& operator=(const ProgrammerSession&) = delete;

  // ---- the programmer ---------------------------------------------------------------
  platform::HidController& controller() { return controller_; }
  // The device scan: takes every present device not taken yet and connects
  // each programmer among them in turn, the last one staying current. A scan
  // asked for while an operation runs waits for its end.
  void device_change();
  const std::shared_ptr<platform::HidDevice>& hid_dev() const { return hid_dev_; }
  // The current programmer's mode; None after a scan that found no new one.
  DevMode dev_mode() const { return dev_mode_; }
  int jtag_version() const { return jtag_version_; }
  // Every programmer the scans connected, in order.
  const std::vector<Connection>& connections() const { return connections_; }
  // The current programmer is in JTAG programmer mode.
  bool jtag_connected() const { return jtag_connected_; }
  // False when the programmer of the last connection did not answer its
  // version request: its state and version are unknown.
  bool connection_answered() const { return connection_answered_; }
  // True while the current programmer is plugged in.
  bool programmer_present() const;
  // The blue LED as the pins were last set: lit only while a programmer in
  // JTAG programmer mode that answered at its connection is plugged in and
  // the pin byte sent to it lights the LED.
  bool blue_led_lit() const;

  ProgrammerLink& link() { return link_; }
  const ProgrammerLink& link() const { return link_; }
  // The JTAG pins over the link: every pin operation goes through it.
  JtagCable& cable() { return cable_; }
  const JtagCable& cable() const { return cable_; }
  engine::Engine& engine() { return *engine_; }

  // ---- operations ---------------------------------------------------------------------
  Outcome read_idcode();
  Outcome set_led(bool on, const char* what);
  // TMS and TDI change the host's copy of the pin byte only: they send
  // nothing, and reach the pins with the next TCK or LED request.
  Outcome set_pin(Pin pin, int level, const char* what);
  // An engine job with the action option and the DAT path, as the hidden
  // form's timer starts it.
  Outcome run_engine_job(const char* action, const char* file);
  // The engine with an argument list as it stands (the CLI's "engine").
  Outcome run_engine(const std::vector<std::string>& args);
  Outcome spi_write(const std::string& path);
  Outcome spi_verify(const std::string& path, bool padding);
  // Reads `length` bytes from `offset` (or the rest of the chip) into the
  // file at `path`, which is put in place only once the whole read and its
  // last transfer went through.
  Outcome spi_read(const std::string& path, uint32_t offset, std::optional<uint32_t> length);
  // What the last successful spi_read wrote (a FIFO or a device has no size
  // to ask the file system for).
  uint64_t last_spi_read_bytes() const { return flash_.last_read_bytes(); }
  Outcome spi_id();
  Outcome chip_serial();
  Outcome firmware_update(const std::string& path);
  // Runs `body` as one programmer operation named `what` (the CLI's
  // remote-bitbang server holds the programmer this way). `body` returns
  // false when it failed, and may tell why through reporter().failure, or
  // stop through reporter().stop_here. `commit`, when given, runs after the
  // last transfer went through and keeps what the operation made; it can
  // still fail it.
  Outcome run_operation(const std::string& what, const std::function<bool()>& body,
                        const std::function<bool()>& commit = {});
  // What the operations report through: the view, with their result texts
  // held until the end.
  platform::Reporter& reporter();

  // True while an operation runs.
  bool busy() const { return busy_; }
  const std::string& busy_what() const { return busy_what_; }
  // The refusal of an operation asked for while another runs, logged as
  // every refusal is; nullopt when none runs.
  std::optional<Outcome> refuse_if_busy(const std::string& what);

  // ---- stopping ---------------------------------------------------------------------------
  // Asks the running operation to stop at its next safe point; dropped when
  // none runs.
  void request_stop();

  // ---- link mode ----------------------------------------------------------------------------
  // Fast link: full pin-stream requests whose replies carry the samples.
  // Each programmer in JTAG programmer mode passes a self-check first; one
  // that fails stays in standard mode. Applied when no operation runs.
  void set_fast_link(bool on);
  bool fast_link_wanted() const { return fast_link_wanted_; }

  void set_engine_job(EngineJob job) { engine_job_ = std::move(job); }

  // ---- staying responsive ------------------------------------------------------------------
  static constexpr std::chrono::milliseconds kResponsiveEvery{100};
  // The host's own time, which a simulated board's virtual clock does not
  // advance; tests give their own.
  using HostTime = std::function<std::chrono::steady_clock::time_point()>;
  void set_host_time(HostTime time) {
    host_time_ = time;
    flash_.set_host_time(std::move(time));
  }

 private:
  class Guard;
  class OperationReporter;

  bool begin_operation(const std::string& what);
  void end_operation();
  Outcome run_job(const std::function<int()>& entry);
  void report_link_failure(const std::string& what, const LinkFailure& failure);
  void scan_devices();
  void connect_programmer(const platform::HidEntry& entry);
  void connect_bootloader(const platform::HidEntry& entry);
  void note_version(const platform::HidEntry& entry, DevMode mode, int version, const ProgrammerLink::Operation& op);
  void finish_connection(const platform::HidEntry& entry, const ProgrammerLink::Operation& op);
  bool start_fast_link();
  void apply_fast_link();
  void after_transfer();

  platform::HidController controller_;
  platform::Clock& clock_;
  SessionView& view_;
  std::unique_ptr<OperationReporter> reporter_;
  std::shared_ptr<platform::HidDevice> hid_dev_;
  DevMode dev_mode_ = DevMode::None;
  int jtag_version_ = 0;
  std::vector<Connection> connections_;
  bool jtag_connected_ = false;
  bool connection_answered_ = false;

  ProgrammerLink link_;
  JtagCable cable_{link_};
  Hidjtag port_{cable_};
  std::unique_ptr<HidjtagHost> host_;
  std::unique_ptr<engine::Engine> engine_;
  EngineJob engine_job_;
  FlashActions flash_;
  FirmwareUpdate firmware_;

  bool busy_ = false;
  std::string busy_what_;
  bool scan_pending_ = false;
  bool fast_link_wanted_ = false;
  bool fast_link_checked_ = false;  // the self-check ran on the current programmer
  HostTime host_time_ = [] { return std::chrono::steady_clock::now(); };
  std::chrono::steady_clock::time_point last_responsive_{};
};

}  // namespace updater
