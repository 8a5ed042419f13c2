#pragma once
// The window model: the main window TMainForm with its actions, menus, log,
// status bar, progress bar, labels and programmer operations; the hidden job
// form TCForm with its timer; the About box. Toolkit independent: the Qt
// face and the CLI both drive this same model.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fwupdate/firmware_update.h"
#include "jtagport/hidjtag.h"
#include "jtagport/job_variables.h"
#include "link/programmer_link.h"
#include "platform/access_hints.h"
#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/reporter.h"
#include "platform/ui.h"
#include "spiflash/flash_actions.h"

namespace updater {

// Sizes and places of the main window's parts, in pixels.
struct MainFormLayout {
  static constexpr int kClientWidth = 361, kClientHeight = 629;
  static constexpr int kPictureWidth = 361, kPictureHeight = 482;
  static constexpr int kConnectionX = 8, kConnectionY = 61;
  static constexpr int kVersionX = 8, kVersionY = 83;
  static constexpr int kProgressX = 8, kProgressY = 512, kProgressWidth = 345, kProgressHeight = 16;
  static constexpr int kLogHeight = 77;
  static constexpr int kStatusPanel0 = 340, kStatusPanel1 = 50;
  static constexpr int kFontPx = 13;
  static constexpr const char* kFont = "MS Sans Serif";
  static constexpr const char* kLogFont = "Courier New";
};

inline constexpr const char* kApplicationTitle = "USB JTAG/SPI Updater";
inline constexpr const char* kMainCaption = "USB Programmer/Updater version 1.4";
inline constexpr const char* kOpenFilter =
    "FPGA Updates (DAT Files)|*.dat|Flash Updates (SPI Files)|*.spi|Programmer Updates|*.upd";
inline constexpr const char* kOpenDefaultExt = "DAT";

struct HelpLink {
  const char* action;
  const char* caption;
  const char* url;
};
// The product pages behind the Help menu's three links.
extern const HelpLink kHelpLinks[3];

// What to check when no programmer shows up; both faces say it.
inline constexpr const char* kMissingProgrammerHint = platform::kMissingProgrammerHint;

// Runs an FPGA engine job with the action option and the DAT path; returns
// the entry result. The default runs the real engine; tests may fake it.
using EngineJob = std::function<int(const char* action, const char* file)>;

// How the last FPGA job ended: the one result that the timer tick, the Qt
// face and the CLI all read.
struct JobOutcome {
  bool ran = false;            // the engine's entry was called
  int entry_result = 0;        // engine::EntryResult
  int engine_error = 0;        // the job's error_code, when the entry let it run
  std::optional<LinkFailure> link_failure;  // the transfer that stopped it
  bool succeeded() const { return ran && entry_result == 0 && engine_error == 0 && !link_failure; }
  bool stopped() const { return ran && entry_result == 0 && engine_error == engine::kErrorStopped; }
  // Why a job that did not succeed failed, in a few words.
  std::string failure_cause() const;
};

// What one programmer operation took, for a face that shows it (the CLI's
// -v).
struct OperationReport {
  std::string what;        // "Update SPI Flash", "the FPGA job", ...
  LinkCounters transfers;  // of this operation alone
  std::chrono::steady_clock::duration elapsed{};
};

// What the face provides: pending-message handling, opening a web page, and
// showing the About box modally.
struct FaceHooks {
  std::function<void()> process_pending;
  std::function<void(const std::string& url)> open_url;
  std::function<void()> show_about;
  std::function<void()> close_main;
  // The Fast Link setting changed, for the face to keep it.
  std::function<void(bool on)> fast_link_changed;
  // Polled at the operations' safe points: true once the face has been
  // asked to stop by other means than the window's own actions (the CLI's
  // SIGINT and SIGTERM).
  std::function<bool()> stop_signalled;
};

class TMainForm final : public platform::Reporter {
 public:
  TMainForm(platform::HidBackend& backend, platform::Clock& clock);
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // ---- window parts ----------------------------------------------------------
  std::string caption = kMainCaption;
  platform::ActionList actions;
  std::vector<platform::Menu> menus;
  std::vector<platform::MenuItem> toolbar;
  platform::LogModel LogMemo;
  platform::StatusBarModel sb;
  platform::ProgressBarModel pb;
  platform::LabelModel lbl_connection{"Connection:"};
  platform::LabelModel lbl_version{"Version:"};
  std::string open_dialog_folder;  // initial folder of the file-open dialog

  FaceHooks face;

  // ---- programmer state --------------------------------------------------------
  platform::HidController HidCtl;
  std::shared_ptr<platform::HidDevice> hid_dev;
  int dev_mode = 0;      // 0 none found by the last scan, 1 firmware update, 2 JTAG programmer
  int jtag_version = 0;  // programmer firmware minor version
  JobVariables job;
  ProgrammerLink link;
  Hidjtag port{link};

  // ---- events and handlers -------------------------------------------------------
  void FormShow(const std::string& program_folder);
  void HidCtlDeviceChange();
  void HidCtlRemoval(const platform::HidEntry& entry);
  // File, "&Open..." accepted with the filter entry (1 DAT, 2 SPI, 3 UPD).
  // False when the path was not taken (a DAT path too long to keep, an
  // entry that is none of the three).
  bool fodAccept(const std::string& path, int filter_index);

  void act_disable_all();
  void act_enable_jtag();

  bool act_FPGA_updateExecute();
  bool act_FPGA_test_aesExecute();
  bool act_jtag_read_IDExecute();
  bool act_SPI_updateExecute();
  bool act_SPI_IDExecute();
  bool act_chip_serialExecute();
  // Flash, "Verify SPI Flash": the chosen SPI file against the flash.
  bool act_SPI_verifyExecute();
  bool act_firmware_updaterExecute();
  bool act_blue_onExecute();
  bool act_blue_offExecute();
  bool act_tms_1Execute();
  bool act_TMS_0Execute();
  bool act_TDI_1Execute();
  bool act_TDI_0Execute();
  bool act_TCK_1Execute();
  bool act_TCK_0Execute();

  // The deferred engine job, run from the hidden form's timer. Returns the
  // entry result, or -1 when no job ran.
  int run_engine_job();
  // Runs engine_main with an argument list as it stands (the CLI's "engine"
  // command), under the operation guard; -1 when another operation runs.
  int run_engine_args(const std::vector<std::string>& args);
  // Reads the SPI flash into the file at `path` (the CLI's spi-read; no
  // menu item): `length` bytes from `offset`, or the rest of the chip.
  SpiReadResult SPI_readExecute(const std::string& path, uint32_t offset, std::optional<uint32_t> length);
  // "Verify SPI Flash" also checks that the programmable area past the end
  // of the file is erased (the CLI's --padding); the window leaves it off.
  bool spi_verify_padding = false;

  // The outcome of the last job that ran (either way of starting one).
  const JobOutcome& last_job() const { return last_job_; }

  // Runs `body` as one programmer operation: refused while another runs;
  // a transfer that fails in it makes the outcome a failure whatever `body`
  // says, and its cause is logged once, here. The window's actions run
  // through it, and so does a face's own use of the programmer (the CLI's
  // remote-bitbang server).
  // The operation's result texts (result_line, result_status) are held
  // until its last transfer has gone through, and shown only if it
  // succeeded; `commit`, when given, then keeps what it made (a file put in
  // place) and can still fail it.
  bool run_operation(const char* what, const std::function<bool()>& body,
                     const std::function<bool()>& commit = {});
  // Why the last operation did not succeed, in a few words; empty after a
  // success or a stop.
  const std::string& failure_cause() const { return failure_cause_; }

  // False when the programmer of the last connection did not answer its
  // version request: its state and version are unknown.
  bool connection_answered() const { return connection_answered_; }

  // Options, "Fast Link": full pin-stream requests whose replies carry the
  // samples. Each programmer in JTAG programmer mode passes a self-check
  // before fast mode is used on it; one that fails stays in standard mode.
  void set_fast_link(bool on);
  bool fast_link_wanted() const { return fast_link_wanted_; }
  void set_engine_job(EngineJob next) { engine_job_ = std::move(next); }
  const EngineJob& engine_job() const { return engine_job_; }
  engine::Engine& engine() { return *engine_; }

  // True while a programmer operation (or an engine job) runs.
  bool busy() const { return busy_; }
  // True while the programmer the window talks to (hid_dev) is plugged in.
  bool programmer_present() const;

  // ---- stopping ------------------------------------------------------------------
  // Asks the running operation to stop at its next safe point (between
  // blocks of the SPI flash erase and write, pages of the firmware update,
  // rows and pages of an FPGA job); dropped when none runs. The window's
  // Stop action (enabled only while an operation runs) and the CLI's
  // signals (through face.stop_signalled) both end up here.
  void request_stop();
  // What the last operation's stop left the device in; empty when the last
  // operation was not stopped.
  const std::string& stop_state() const { return stop_state_; }
  // Called at the end of every programmer operation.
  std::function<void(const OperationReport&)> on_operation_end;

  // ---- Reporter: the log, status, progress and error operations ------------------
  void add_line(std::string_view text) override;
  void printf(std::string_view text) override;
  void printf_(std::string_view text) override;
  void replace_last_line(std::string_view text) override;
  void status(std::string_view text) override;
  void progress_bar(int value) override;
  void error(int code) override;
  void result_line(std::string_view text) override;
  void result_status(std::string_view text) override;
  void failure(std::string_view cause) override;
  bool stop_requested() override;
  void stopped(std::string_view state) override;

 private:
  class Operation;
  bool begin_operation(const char* what);
  void end_operation();
  int run_job(const std::function<int()>& entry);
  void report_link_failure(const char* what, const LinkFailure& failure);
  // An operation that began and did not succeed: the status bar says it
  // failed (unless it stopped on request, which says so itself) and the
  // progress bar goes back to the start, so nothing left from an earlier
  // operation reads as this one's success.
  void show_unfinished(const char* what);
  void show_held();
  void refuse_busy(const char* what);
  bool request_job(const char* what, const char* action);
  bool pin_item(const char* what, const std::function<void()>& change);
  void handle_pending_messages();
  void build_actions();
  void build_menus();
  void scan_devices();
  void connect_programmer(const platform::HidEntry& entry);
  void connect_bootloader(const platform::HidEntry& entry);
  void note_connection(const platform::HidEntry& entry, const ProgrammerLink::Operation& op);
  bool start_fast_link();
  void apply_fast_link();
  void enable(const char* name, bool on);

  platform::Clock& clock_;
  HidjtagHost host_{*this};
  std::unique_ptr<engine::Engine> engine_;
  EngineJob engine_job_;
  FlashActions flash_{link, *this};
  FirmwareUpdate firmware_{link, *this, clock_};
  JobOutcome last_job_;
  bool connection_answered_ = false;
  bool fast_link_wanted_ = false;
  bool fast_link_checked_ = false;    // the self-check ran on the current programmer
  bool programmer_connected_ = false;  // the current device is in JTAG programmer mode
  bool busy_ = false;
  bool stop_requested_ = false;
  std::string stop_state_;
  // Why the running operation failed, in a few words, when its body knows
  // better than "WHAT failed".
  std::string failure_cause_;
  const char* busy_what_ = "";
  bool scan_pending_ = false;
  struct HeldText {
    std::string text;
    bool status = false;
  };
  std::vector<HeldText> held_;  // the running operation's result texts
  std::optional<LinkFailure> last_link_failure_;
};

// The hidden form whose timer starts deferred engine jobs.
class TCForm {
 public:
  explicit TCForm(TMainForm& main);
  std::string caption = "C Form";
  static constexpr int kClientWidth = 440, kClientHeight = 131;
  platform::TimerModel Timer1;
  void Timer1Timer();

 private:
  TMainForm& main_;
};

class TAboutForm {
 public:
  std::string caption = "About...";
  static constexpr int kClientWidth = 900, kClientHeight = 580;
  bool visible = false;
  void ShowModal() { visible = true; }
  void Image1Click() { visible = false; }
};

// The three forms, created in start-up order. `start` runs what entering the
// message loop does: FormShow, then the controller's initial device-change
// notification, so the first device scan always follows FormShow.
class Application {
 public:
  Application(platform::HidBackend& backend, platform::Clock& clock);
  std::string title = kApplicationTitle;
  TMainForm MainForm;
  TCForm CForm;
  TAboutForm AboutForm;
  void start(const std::string& program_folder);
};

}  // namespace updater
