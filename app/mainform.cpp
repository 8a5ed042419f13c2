#include "app/mainform.h"

#include <filesystem>

#include <cstdio>

#include "app/action_names.h"

#include "platform/code_page.h"
#include "platform/file_path.h"
#include "platform/user_folders.h"

namespace updater {

namespace an = action_name;

// build_menus repeats these action names as literals, so a rename has to be made in both places.
const HelpLink kHelpLinks[3] = {
    {"BrowseURL2", "Goto Marovel...", "https://marovel.example/programmer"},
    {"BrowseURL3", "Goto Sandrel...", "https://sandrel.example/programmer"},
    {"BrowseURL1", "Goto Tolvane...", "https://tolvane.example/programmer"},
};

namespace {

// The programmer actions, in the order act_disable_all disables them.
const char* const kDisableOrder[] = {an::kJtagReadId, an::kFpgaUpdate, an::kSpiUpdate,
                                     an::kFirmwareUpdate, an::kBlueOn, an::kBlueOff,
                                     an::kTmsHigh, an::kTmsLow, an::kTdiHigh,
                                     an::kTdiLow, an::kTckHigh, an::kTckLow,
                                     an::kFpgaVerify, an::kSpiVerify};
// ... and the order act_enable_jtag enables them.
const char* const kEnableOrder[] = {an::kBlueOn, an::kBlueOff, an::kTmsHigh, an::kTmsLow,
                                    an::kTdiHigh,   an::kTdiLow,    an::kTckHigh, an::kTckLow,
                                    an::kJtagReadId, an::kSpiId, an::kChipSerial};

}  // namespace

std::string connection_label(DevMode mode) {
  return mode == DevMode::FirmwareUpdate ? "Connected: Firmware update mode"
                                         : "Connected: JTAG Programmer mode (FPGA/SPI)";
}

std::string version_label(DevMode mode, int version) {
  return (mode == DevMode::FirmwareUpdate ? "Updater v 1." : "Programmer Firmware v 1.") + std::to_string(version);
}

// session_ is the first member, so it gets *this as its view before the log, actions and job
// exist. Its constructor only stores that reference; a report made there would reach unbuilt
// members.
TMainForm::TMainForm(platform::HidBackend& backend, platform::Clock& clock)
    : session_(backend, clock, *this), HidCtl(session_.controller()) {
  build_actions();
  build_menus();
  // Connected after the actions are built, because a device scan can end in act_enable_jtag, which
  // looks actions up by name.
  HidCtl.on_device_change = [this] { HidCtlDeviceChange(); };
  HidCtl.on_removal = [this](const platform::HidEntry& e) { HidCtlRemoval(e); };
}

TMainForm::~TMainForm() = default;

void TMainForm::build_actions() {
  using platform::Action;
  // Returns the stored action so that a caller can set its hint or shortcut. Each caller is done
  // with the reference before the next add, so none relies on it while the list grows.
  auto add = [this](const char* name, const char* text, bool enabled, std::function<bool()> fn) -> Action& {
    Action a;
    a.name = name;
    a.caption = text;
    a.enabled = enabled;
    a.on_execute = std::move(fn);
    return actions.add(std::move(a));
  };
  // A programmer action's handler: its outcome is kept for execute, and
  // only a success marks the item.
  auto handled = [this](std::function<Outcome()> fn) -> std::function<bool()> {
    return [this, fn = std::move(fn)] {
      // Written only once fn returns. A click refused while fn pumps messages writes its refusal
      // first, and the outer operation's outcome then replaces it.
      last_handled_ = fn();
      return last_handled_.succeeded();
    };
  };
  // Handlers without an outcome of their own.
  auto done = [](std::function<void()> fn) -> std::function<bool()> {
    // last_handled_ is left alone here, so execute returns the default it prepared: Succeeded,
    // with the caption as its name.
    return [fn = std::move(fn)] {
      fn();
      return true;
    };
  };
  auto test_item = [&](const char* name, const char* text, bool auto_check, int group,
                       std::function<bool()> fn) {
    Action& a = add(name, text, true, std::move(fn));
    a.auto_check = auto_check;
    a.group_index = group;
  };

  Action& fod = add(an::kOpen, "&Open...", true, nullptr);  // the face runs the dialog
  fod.shortcut = "Ctrl+O";
  fod.hint = "Open|Opens an existing file";
  // Handlers look at face when they run, not now. A hook assigned after construction is therefore
  // found, as with show_about in Application, and an unset one makes the item do nothing.
  add(an::kExit, "E&xit", true, done([this] {
    if (face.close_main) face.close_main();
  })).hint = "Exit|Quits the application";

  // The two items of a pair share a group number: 1 for the LED, 2 for TMS, 3 for TDI, 4 for TCK.
  // Blue LED Off is the one item registered without auto_check.
  test_item(an::kBlueOn, "Blue LED On", true, 1, handled([this] { return act_blue_onExecute(); }));
  test_item(an::kBlueOff, "Blue LED Off", false, 1, handled([this] { return act_blue_offExecute(); }));
  test_item(an::kTmsHigh, "TMS High", true, 2, handled([this] { return act_tms_1Execute(); }));
  test_item(an::kTmsLow, "TMS Low", true, 2, handled([this] { return act_TMS_0Execute(); }));
  test_item(an::kTdiHigh, "TDI High", true, 3, handled([this] { return act_TDI_1Execute(); }));
  test_item(an::kTdiLow, "TDI Low", true, 3, handled([this] { return act_TDI_0Execute(); }));
  test_item(an::kTckHigh, "TCK High", true, 4, handled([this] { return act_TCK_1Execute(); }));
  test_item(an::kTckLow, "TCK Low", true, 4, handled([this] { return act_TCK_0Execute(); }));

  // FormShow switches off the items enabled here before the first scan. Read SPI ID Code and Read
  // Chip Serial are not in kDisableOrder, so they depend on starting with false.
  add(an::kFpgaUpdate, "Update FPGA Code", true, handled([this] { return act_FPGA_updateExecute(); }));
  add(an::kFpgaVerify, "Verify FPGA Code", true, handled([this] { return act_FPGA_test_aesExecute(); }));
  add(an::kJtagReadId, "Read JTAG ID Code", true, handled([this] { return act_jtag_read_IDExecute(); }));
  add(an::kSpiUpdate, "Update SPI Flash", false, handled([this] { return act_SPI_updateExecute(); }));
  add(an::kSpiId, "Read SPI ID Code", false, handled([this] { return act_SPI_IDExecute(); }));
  add(an::kChipSerial, "Read Chip Serial (from flash)", false, handled([this] { return act_chip_serialExecute(); }));
  add(an::kSpiVerify, "Verify SPI Flash", false, handled([this] { return act_SPI_verifyExecute(); }));
  add(an::kFirmwareUpdate, "Update Programmer Firmware", false,
      handled([this] { return act_firmware_updaterExecute(); }));
  Action& stop = add(an::kStop, "Stop", false, done([this] { request_stop(); }));
  stop.shortcut = "Esc";
  stop.hint = "Stop|Stops the running operation at its next safe point";
  add(an::kAbout, "About...", true, done([this] {
    if (face.show_about) face.show_about();
  }));
  for (const HelpLink& link_info : kHelpLinks) {
    const std::string url = link_info.url;
    add(link_info.action, link_info.caption, true, done([this, url] {
      if (face.open_url) face.open_url(url);
    })).hint = "Browse URL";
  }
  Action& fast_link = add(an::kFastLink, "Fast Link", true, done([this] {
    // Flips the session's setting rather than the check mark, which set_fast_link then brings into
    // line.
    set_fast_link(!fast_link_wanted());
    // Told from the click only, so a face that calls set_fast_link itself gets no notification
    // back.
    if (face.fast_link_changed) face.fast_link_changed(fast_link_wanted());
  }));
  fast_link.toggles = true;
  fast_link.hint = "Fast Link|Full pin-stream requests, samples taken from their replies";
}

void TMainForm::build_menus() {
  using platform::Menu;
  using platform::MenuItem;
  const MenuItem sep{"", "-"};
  menus = {
      Menu{"&File", {{an::kOpen, "&Open..."}, sep, {an::kExit, "E&xit"}}},
      Menu{"&Test",
           {{an::kBlueOn, "&Blue LED On"},
            {an::kBlueOff, "B&lue LED Off"},
            sep,
            {an::kTmsHigh, "&TMS High"},
            {an::kTmsLow, "T&MS Low"},
            sep,
            {an::kTdiHigh, "T&DI High"},
            {an::kTdiLow, "TD&I Low"},
            sep,
            {an::kTckHigh, "T&CK High"},
            {an::kTckLow, "TC&K Low"},
            sep}},
      Menu{"F&PGA",
           {{an::kFpgaUpdate, "&Update FPGA Code"},
            {an::kFpgaVerify, "&Verify FPGA Code"},
            sep,
            {an::kJtagReadId, "&Read JTAG ID Code"}}},
      Menu{"F&lash",
           {{an::kSpiUpdate, "&Update SPI Flash"},
            sep,
            {an::kChipSerial, "&Read Chip Serial (from flash)"},
            {an::kSpiId, "R&ead SPI ID Code"},
            {an::kSpiVerify, "&Verify SPI Flash"}}},
      // Stop ends whatever the programmer is doing (an FPGA job, the SPI
      // flash update, the firmware update), so it sits with the programmer;
      // so does the setting of how the link to it runs. The fixed-width menu
      // bar has no room for a menu of settings: one there would be hidden
      // behind an overflow button.
      Menu{"P&rogrammer",
           {{an::kFirmwareUpdate, "&Update Programmer Firmware"}, sep, {an::kStop, "&Stop"}, sep,
            {an::kFastLink, "&Fast Link"}}},
      Menu{"&Help",
           {{"BrowseURL2", "&Goto Marovel..."},
            {"BrowseURL3", "G&oto Sandrel..."},
            {"BrowseURL1", "Goto Tolvane..."},
            sep,
            {an::kAbout, "&About..."}}},
  };
  // The SPI button uses p as its accelerator, unlike its menu item, because U already belongs to
  // the FPGA button beside it.
  toolbar = {{an::kFpgaUpdate, "&Update FPGA Code"}, {an::kSpiUpdate, "U&pdate SPI Flash"}, {an::kStop, "&Stop"}};
}

// ---- reporting ---------------------------------------------------------------------

void TMainForm::handle_pending_messages() {
  // This may run other handlers while an operation is still on the stack. The session's busy check
  // is what keeps such a click from starting a second operation.
  if (face.process_pending) face.process_pending();
}

// Adds the line without pumping messages, unlike printf, so no other handler can run inside this
// call.
void TMainForm::add_line(std::string_view text) { LogMemo.add_line(text); }

void TMainForm::printf(std::string_view text) {
  LogMemo.add_line(text);
  handle_pending_messages();
}

void TMainForm::printf_(std::string_view text) { LogMemo.append_to_last_line(text); }

void TMainForm::replace_last_line(std::string_view text) { LogMemo.replace_last_line(text); }

void TMainForm::status(std::string_view text) {
  sb.set_panel(0, std::string(text));
  handle_pending_messages();
}

void TMainForm::progress_bar(int value) {
  pb.set_position(value);
  handle_pending_messages();
}

void TMainForm::error(int code) { add_line("ERROR: " + engine::error_text(code)); }

// ---- what the session reports --------------------------------------------------------------

void TMainForm::connected(const Connection& connection) {
  lbl_connection.set_text(connection_label(connection.mode));
  lbl_version.set_text(version_label(connection.mode, connection.version));
  if (connection.mode == DevMode::JtagProgrammer) act_enable_jtag();
}

void TMainForm::operation_began(const std::string& what) {
  enable(an::kStop, true);
  if (face.operation_began) face.operation_began(what);
}

// An operation that did not succeed says so in the status bar (a stop has
// said "Stopped" already), and the progress bar goes back to the start, so
// nothing left from an earlier operation reads as this one's success. A
// refused one never began: what runs keeps the status.
void TMainForm::operation_ended(const Outcome& outcome) {
  enable(an::kStop, false);
  if (outcome.failed() || outcome.stopped()) pb.reset();
  // The cause is UTF-8; the status bar shows the window's code page.
  if (outcome.failed()) status("Failed: " + platform::windows1252_from_utf8(outcome.cause));
  if (face.operation_ended) face.operation_ended(outcome);
  if (close_asked_) {
    close_asked_ = false;
    if (face.close_main) face.close_main();
  }
}

bool TMainForm::FormCloseQuery() {
  if (!session_.busy()) return true;
  close_asked_ = true;
  request_stop();
  return false;
}

bool TMainForm::stop_signalled() { return face.stop_signalled && face.stop_signalled(); }

std::string TMainForm::unwritten_record() { return face.unwritten_record ? face.unwritten_record() : std::string(); }

void TMainForm::request_stop() {
  // A job asked for and not begun yet does not begin after a stop.
  job.run_flag = 0;
  // The session ignores this while nothing runs, so a stop at idle only cancels the waiting job
  // and does not carry over to the next operation.
  session_.request_stop();
}

// ---- connection, file choice, action states -------------------------------------------

void TMainForm::FormShow(const std::string& program_folder) {
  // The program's folder, where the specified window opens its dialog, is
  // no place for a user's files once the program is installed with the
  // system's (/usr/bin): the home folder is.
  open_dialog_folder = program_folder;
  if (const std::string home = platform::home_folder(); platform::is_system_folder(program_folder) && !home.empty())
    open_dialog_folder = home;
  act_disable_all();
}

void TMainForm::enable(const char* name, bool on) { actions.get(name).set_enabled(on); }

void TMainForm::act_disable_all() {
  for (const char* name : kDisableOrder) enable(name, false);
  // Changes together with the action states, because fodAccept and unavailable_reason read this
  // flag to learn whether a JTAG programmer was found.
  job.jtag_enabled = 0;
}

void TMainForm::act_enable_jtag() {
  for (const char* name : kEnableOrder) enable(name, true);
  job.jtag_enabled = 1;
}

void TMainForm::HidCtlDeviceChange() { session_.device_change(); }

void TMainForm::HidCtlRemoval(const platform::HidEntry&) {}

bool TMainForm::fodAccept(const std::string& path, OpenFilter filter) {
  if (!take_file(path, filter)) return false;
  // The dialog opens next where this file was chosen.
  const std::filesystem::path folder = platform::file_path(path).parent_path();
  if (!folder.empty()) open_dialog_folder = platform::utf8_path(folder);
  return true;
}

bool TMainForm::take_file(const std::string& path, OpenFilter filter) {
  switch (filter) {
    case OpenFilter::Dat:
      if (!set_job_text(job.var_file, path)) {
        // A longer path would be cut into a different file name, so it is
        // refused instead.
        add_line("Error: " + dat_path_fits(path).cause() + ": " + platform::windows1252_from_utf8(path));
        return false;
      }
      if (job.jtag_enabled) {
        enable(an::kFpgaUpdate, true);
        enable(an::kFpgaVerify, true);
      }
      return true;
    case OpenFilter::Spi:
      job.var_spifile = path;
      if (job.jtag_enabled) {
        enable(an::kSpiUpdate, true);
        enable(an::kSpiVerify, true);
      }
      return true;
    case OpenFilter::Upd:
      job.var_updatefile = path;
      if (session_.dev_mode() == DevMode::FirmwareUpdate) enable(an::kFirmwareUpdate, true);
      return true;
    default:
      return false;
  }
}

void TMainForm::set_fast_link(bool on) {
  // The mark shows the wish, not the result. The session may run its self-check at once and stay
  // in standard mode, and the item remains checked.
  actions.get(an::kFastLink).set_checked(on);
  session_.set_fast_link(on);
}

// ---- running actions ---------------------------------------------------------------------

Outcome TMainForm::execute(std::string_view name) {
  platform::Action& action = actions.get(name);
  // Cleared first because some handlers record no outcome. Without this, choosing About after a
  // failed verify would return the verify's failure.
  last_handled_ = Outcome{};
  last_handled_.what = action.caption;
  // A disabled action's handler has not run, so the refusal is built here instead of being read
  // from last_handled_.
  if (actions.execute(action) == platform::ActionOutcome::Disabled)
    return Outcome::refusal(action.caption, "\"" + action.caption + "\" is not available: " + unavailable_reason(action));
  return last_handled_;
}

std::string TMainForm::unavailable_reason(const platform::Action& action) const {
  const std::string path = session_.hid_dev() ? session_.hid_dev()->info().path : "";
  if (action.name == an::kFirmwareUpdate) {
    std::string reason = "the programmer is not in firmware update mode";
    if (session_.dev_mode() == DevMode::JtagProgrammer) reason += " (" + path + " is in JTAG programmer mode)";
    return reason;
  }
  if (!job.jtag_enabled) {
    std::string reason = "no programmer in JTAG programmer mode was found";
    if (session_.dev_mode() == DevMode::FirmwareUpdate) reason += " (" + path + " is in firmware update mode)";
    return reason;
  }
  return "the action is disabled";
}

// ---- FPGA jobs ---------------------------------------------------------------------

Outcome TMainForm::act_FPGA_updateExecute() { return request_job("Update FPGA Code", "-aprogram"); }

Outcome TMainForm::act_FPGA_test_aesExecute() { return request_job("Verify FPGA Code", "-averify"); }

// The job word takes the last choice before the tick. While a job or
// another operation runs, a choice is refused as every other item is: a
// second click would otherwise run the job again once the first ends.
Outcome TMainForm::request_job(const char* what, const char* action) {
  if (std::optional<Outcome> refused = session_.refuse_if_busy(what)) return *refused;
  set_job_text(job.var_action, action);
  job.run_flag = 1;
  // Success here means that the job was accepted, not that it ran. Its real result comes from
  // run_engine_job and operation_ended.
  Outcome asked;
  asked.what = what;
  return asked;
}

std::optional<Outcome> TMainForm::run_engine_job() {
  // Tested before the job word is read: a timer tick can arrive while an operation pumps messages,
  // and the request has to outlast it.
  if (session_.busy()) return std::nullopt;
  if (job.get_flag() != 1) return std::nullopt;
  return session_.run_engine_job(job.get_action(), job.get_filename());
}

// ---- programmer operations -----------------------------------------------------------

Outcome TMainForm::act_jtag_read_IDExecute() { return session_.read_idcode(); }
Outcome TMainForm::act_SPI_updateExecute() { return session_.spi_write(job.var_spifile); }
Outcome TMainForm::act_SPI_IDExecute() { return session_.spi_id(); }
Outcome TMainForm::act_chip_serialExecute() { return session_.chip_serial(); }
Outcome TMainForm::act_SPI_verifyExecute() { return session_.spi_verify(job.var_spifile, spi_verify_padding); }
Outcome TMainForm::act_firmware_updaterExecute() { return session_.firmware_update(job.var_updatefile); }

// Every Test menu item runs as an operation, so one chosen while another
// operation runs is refused rather than slipped into its pin stream.
Outcome TMainForm::act_blue_onExecute() { return session_.set_led(true, "Blue LED On"); }
// The LED handlers pass lit or unlit, not a level; the session drives 0 to light it. The pin
// handlers below pass the level itself.
Outcome TMainForm::act_blue_offExecute() { return session_.set_led(false, "Blue LED Off"); }
Outcome TMainForm::act_tms_1Execute() { return session_.set_pin(Pin::Tms, 1, "TMS High"); }
Outcome TMainForm::act_TMS_0Execute() { return session_.set_pin(Pin::Tms, 0, "TMS Low"); }
Outcome TMainForm::act_TDI_1Execute() { return session_.set_pin(Pin::Tdi, 1, "TDI High"); }
Outcome TMainForm::act_TDI_0Execute() { return session_.set_pin(Pin::Tdi, 0, "TDI Low"); }
Outcome TMainForm::act_TCK_1Execute() { return session_.set_pin(Pin::Tck, 1, "TCK High"); }
Outcome TMainForm::act_TCK_0Execute() { return session_.set_pin(Pin::Tck, 0, "TCK Low"); }

// ---- hidden form and application ----------------------------------------------------------

TCForm::TCForm(TMainForm& main) : main_(main) {
  // One tick a second, so a requested FPGA job starts within about a second when nothing else is
  // running.
  Timer1.interval_ms = 1000;
  Timer1.enabled = true;
  Timer1.on_timer = [this] { Timer1Timer(); };
}

// The returned outcome can be dropped because operation_ended has already shown it and passed it
// to the face.
void TCForm::Timer1Timer() { main_.run_engine_job(); }

Application::Application(platform::HidBackend& backend, platform::Clock& clock)
    : MainForm(backend, clock), CForm(MainForm) {
  // The About box belongs to Application, out of the main form's reach, so the hook connects the
  // two.
  MainForm.face.show_about = [this] { AboutForm.ShowModal(); };
}

void Application::start(const std::string& program_folder) {
  MainForm.FormShow(program_folder);
  MainForm.HidCtl.refresh();  // the controller's initial device-change notification
}

}  // namespace updater
