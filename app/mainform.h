#pragma once
// The window model: the main window TMainForm with its actions, menus, log,
// status bar, progress bar and labels; the hidden job form TCForm with its
// timer; the About box. Toolkit independent: the Qt face and the CLI both
// drive this same model. What talks to the programmer is the programmer
// session it holds; the window shows what the session reports and formats
// the outcome of each operation.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "app/programmer_session.h"
#include "jtagport/job_variables.h"
#include "platform/access_hints.h"
#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/ui.h"

namespace updater {

// The open dialog's filter entries, which decide a chosen file's role; the
// values are the entries' positions in the dialog's filter list.
enum class OpenFilter : int { Dat = 1, Spi = 2, Upd = 3 };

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

// The connection labels for a programmer in `mode` (1 firmware update, 2
// JTAG programmer) with that version: "Connected: Firmware update mode",
// "Updater v 1.2"; "Connected: JTAG Programmer mode (FPGA/SPI)",
// "Programmer Firmware v 1.4".
std::string connection_label(DevMode mode);
std::string version_label(DevMode mode, int version);

// What the face provides: pending-message handling, opening a web page, and
// showing the About box modally.
struct FaceHooks {
  std::function<void()> process_pending;
  std::function<void(const std::string& url)> open_url;
  std::function<void()> show_about;
  // Asks the main window to close, as its close box does; it asks
  // FormCloseQuery first. Called from inside an operation too, so the face
  // closes once the call has returned, not during it.
  std::function<void()> close_main;
  // The Fast Link setting changed, for the face to keep it.
  std::function<void(bool on)> fast_link_changed;
  // Polled at the operations' safe points: true once the face has been
  // asked to stop by other means than the window's own actions (the CLI's
  // SIGINT and SIGTERM).
  std::function<bool()> stop_signalled;
  // Whether what the face records of an operation was written whole (see
  // SessionView::record_written).
  std::function<Status()> record_written;
  // A programmer operation began (the CLI's progress counts its time from
  // here).
  std::function<void(const std::string& what)> operation_began;
  // Every programmer operation's outcome, once it has ended (the CLI's -v
  // shows what it cost).
  std::function<void(const Outcome&)> operation_ended;
};

class TMainForm final : public SessionView {
  // First, so the controller below refers to a session that exists.
  ProgrammerSession session_;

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
  // The folder the file-open dialog opens in: the program's folder at
  // FormShow (the home folder for a program installed with the system's),
  // then the folder of the file chosen last.
  std::string open_dialog_folder;

  FaceHooks face;

  // The job word and the chosen files.
  JobVariables job;

  // ---- the programmer -------------------------------------------------------------
  ProgrammerSession& session() { return session_; }
  const ProgrammerSession& session() const { return session_; }
  // The HID device controller, whose events run the handlers below.
  platform::HidController& HidCtl;

  // ---- events and handlers -------------------------------------------------------
  void FormShow(const std::string& program_folder);
  void HidCtlDeviceChange();
  void HidCtlRemoval(const platform::HidEntry& entry);
  // File, "&Open..." accepted with the filter entry the file was chosen
  // with. False when the path was not taken (a DAT path too long to keep,
  // an entry that is none of the three).
  bool fodAccept(const std::string& path, OpenFilter filter);

  void act_disable_all();
  void act_enable_jtag();

  // The handlers of the programmer actions, each with its operation's
  // outcome. The FPGA actions only ask for a job: it runs at the hidden
  // form's next tick.
  Outcome act_FPGA_updateExecute();
  Outcome act_FPGA_test_aesExecute();
  Outcome act_jtag_read_IDExecute();
  Outcome act_SPI_updateExecute();
  Outcome act_SPI_IDExecute();
  Outcome act_chip_serialExecute();
  // Flash, "Verify SPI Flash": the chosen SPI file against the flash.
  Outcome act_SPI_verifyExecute();
  Outcome act_firmware_updaterExecute();
  Outcome act_blue_onExecute();
  Outcome act_blue_offExecute();
  Outcome act_tms_1Execute();
  Outcome act_TMS_0Execute();
  Outcome act_TDI_1Execute();
  Outcome act_TDI_0Execute();
  Outcome act_TCK_1Execute();
  Outcome act_TCK_0Execute();

  // Runs an action as a click does (enable rule, check marks, handler) and
  // gives its outcome; a disabled one is refused with the reason.
  Outcome execute(std::string_view action);

  // The deferred engine job, run from the hidden form's timer: nothing when
  // no job was asked for, or while another operation runs (the job word
  // then stays set, and the job starts at the first tick after it).
  std::optional<Outcome> run_engine_job();
  // "Verify SPI Flash" also checks that the programmable area past the end
  // of the file is erased (the CLI's --padding); the window leaves it off.
  bool spi_verify_padding = false;

  // Programmer, "Fast Link": the setting, its mark and the session's link mode.
  void set_fast_link(bool on);
  bool fast_link_wanted() const { return session_.fast_link_wanted(); }

  // "Stop": asks the running operation to stop at its next safe point
  // (between blocks of the SPI flash erase and write, pages of the firmware
  // update, rows and pages of an FPGA job); a job asked for and not begun
  // yet does not begin.
  void request_stop();

  // The main window is asked to close (its close box, File, "Exit"): true
  // when it may close now. While an operation runs, the operation is asked
  // to stop and the answer is false; once it has ended, the face is asked to
  // close again (face.close_main).
  bool FormCloseQuery();

  // ---- what the session reports ------------------------------------------------
  void add_line(std::string_view text) override;
  void printf(std::string_view text) override;
  void printf_(std::string_view text) override;
  void replace_last_line(std::string_view text) override;
  void status(std::string_view text) override;
  void progress_bar(int value) override;
  void error(int code) override;
  void connected(const Connection& connection) override;
  void operation_began(const std::string& what) override;
  void operation_ended(const Outcome& outcome) override;
  bool stop_signalled() override;
  Status record_written() override;
  // Repaints and takes clicks (Stop among them) during a long operation.
  void keep_responsive() override { handle_pending_messages(); }

 private:
  void handle_pending_messages();
  // fodAccept's choice of the file for its role.
  bool take_file(const std::string& path, OpenFilter filter);
  void build_actions();
  void build_menus();
  void enable(const char* name, bool on);
  Outcome request_job(const char* what, const char* action);
  // Why the enable rules keep `action` disabled, in the user's words.
  std::string unavailable_reason(const platform::Action& action) const;

  // The outcome of the handler that ran last, for execute.
  Outcome last_handled_;
  // Closing waits for the running operation to stop.
  bool close_asked_ = false;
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
