#include "app/mainform.h"

#include <cstdio>

#include "app/action_names.h"

#include "platform/code_page.h"

namespace updater {

namespace an = action_name;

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

std::string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

}  // namespace

std::string JobOutcome::failure_cause() const {
  if (link_failure) return "the programmer did not answer";
  if (!ran) return "the job did not start";
  if (entry_result != engine::kEntryRan) return engine::entry_result_summary(entry_result);
  return engine::error_summary(engine_error);
}

// Holds the operation guard, and the link's operation, for the length of
// one programmer operation.
class TMainForm::Operation {
 public:
  Operation(TMainForm& form, const char* what) : form_(form), ok_(form.begin_operation(what)) {
    if (ok_) link_operation_.emplace(form.link);
  }
  ~Operation() {
    link_operation_.reset();  // before a scan that waited for the end may run
    if (ok_) form_.end_operation();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  explicit operator bool() const { return ok_; }
  // Ends the link's operation (in fast mode its batch goes out now) and
  // tells the transfer that failed in it, if one did.
  std::optional<LinkFailure> finish() {
    link_operation_.reset();
    return form_.link.failure();
  }

 private:
  TMainForm& form_;
  bool ok_;
  std::optional<ProgrammerLink::Operation> link_operation_;
};

TMainForm::TMainForm(platform::HidBackend& backend, platform::Clock& clock)
    : HidCtl(backend), clock_(clock), engine_(std::make_unique<engine::Engine>(port, host_, clock)) {
  build_actions();
  build_menus();
  engine_job_ = [this](const char* action, const char* file) {
    return engine::start_engine_job(*engine_, action, file);
  };
  HidCtl.on_device_change = [this] { HidCtlDeviceChange(); };
  HidCtl.on_removal = [this](const platform::HidEntry& e) { HidCtlRemoval(e); };
}

TMainForm::~TMainForm() = default;

void TMainForm::build_actions() {
  using platform::Action;
  auto add = [this](const char* name, const char* text, bool enabled, std::function<bool()> fn) -> Action& {
    Action a;
    a.name = name;
    a.caption = text;
    a.enabled = enabled;
    a.on_execute = std::move(fn);
    return actions.add(std::move(a));
  };
  // Handlers without an outcome of their own.
  auto done = [](std::function<void()> fn) -> std::function<bool()> {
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
  add(an::kExit, "E&xit", true, done([this] {
    if (face.close_main) face.close_main();
  })).hint = "Exit|Quits the application";

  test_item(an::kBlueOn, "Blue LED On", true, 1, [this] { return act_blue_onExecute(); });
  test_item(an::kBlueOff, "Blue LED Off", false, 1, [this] { return act_blue_offExecute(); });
  test_item(an::kTmsHigh, "TMS High", true, 2, [this] { return act_tms_1Execute(); });
  test_item(an::kTmsLow, "TMS Low", true, 2, [this] { return act_TMS_0Execute(); });
  test_item(an::kTdiHigh, "TDI High", true, 3, [this] { return act_TDI_1Execute(); });
  test_item(an::kTdiLow, "TDI Low", true, 3, [this] { return act_TDI_0Execute(); });
  test_item(an::kTckHigh, "TCK High", true, 4, [this] { return act_TCK_1Execute(); });
  test_item(an::kTckLow, "TCK Low", true, 4, [this] { return act_TCK_0Execute(); });

  add(an::kFpgaUpdate, "Update FPGA Code", true, [this] { return act_FPGA_updateExecute(); });
  add(an::kFpgaVerify, "Verify FPGA Code", true, [this] { return act_FPGA_test_aesExecute(); });
  add(an::kJtagReadId, "Read JTAG ID Code", true, [this] { return act_jtag_read_IDExecute(); });
  add(an::kSpiUpdate, "Update SPI Flash", false, [this] { return act_SPI_updateExecute(); });
  add(an::kSpiId, "Read SPI ID Code", false, [this] { return act_SPI_IDExecute(); });
  add(an::kChipSerial, "Read Chip Serial (from flash)", false, [this] { return act_chip_serialExecute(); });
  add(an::kSpiVerify, "Verify SPI Flash", false, [this] { return act_SPI_verifyExecute(); });
  add(an::kFirmwareUpdate, "Update Programmer Firmware", false,
      [this] { return act_firmware_updaterExecute(); });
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
    set_fast_link(!fast_link_wanted_);
    if (face.fast_link_changed) face.fast_link_changed(fast_link_wanted_);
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
      // flash update, the firmware update), so it sits with the programmer.
      Menu{"P&rogrammer", {{an::kFirmwareUpdate, "&Update Programmer Firmware"}, sep, {an::kStop, "&Stop"}}},
      Menu{"&Help",
           {{"BrowseURL2", "&Goto Marovel..."},
            {"BrowseURL3", "G&oto Sandrel..."},
            {"BrowseURL1", "Goto Tolvane..."},
            sep,
            {an::kAbout, "&About..."}}},
      // Settings of our own come after the menus the window has always had.
      Menu{"&Options", {{an::kFastLink, "&Fast Link"}}},
  };
  toolbar = {{an::kFpgaUpdate, "&Update FPGA Code"}, {an::kSpiUpdate, "U&pdate SPI Flash"}, {an::kStop, "&Stop"}};
}

// ---- operation guard ---------------------------------------------------------------

void TMainForm::refuse_busy(const char* what) {
  add_line(std::string("Busy: ") + busy_what_ + " is still running; " + what + " was not started.");
}

bool TMainForm::begin_operation(const char* what) {
  if (busy_) {
    // A handler reached through the message pump while another operation
    // talks to the programmer: refuse it rather than interleave the two.
    refuse_busy(what);
    return false;
  }
  busy_ = true;
  busy_what_ = what;
  enable(an::kStop, true);
  return true;
}

void TMainForm::end_operation() {
  busy_ = false;
  busy_what_ = "";
  enable(an::kStop, false);
  apply_fast_link();
  stop_requested_ = false;  // a request that came after the last safe point
  if (scan_pending_) {
    scan_pending_ = false;
    HidCtlDeviceChange();
  }
}

bool TMainForm::run_operation(const char* what, const std::function<bool()>& body,
                              const std::function<bool()>& commit) {
  Operation op(*this, what);
  if (!op) return false;
  stop_state_.clear();
  failure_cause_.clear();
  held_.clear();
  last_link_failure_.reset();
  // A stop asked before the operation began (the CLI's Ctrl-C during the
  // device scan) keeps it from beginning.
  if (stop_here([what] { return std::string(what) + " did not begin; nothing was changed"; })) {
    show_unfinished(what);
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  const LinkCounters before = link.counters();
  bool ok = body();
  // The operation's last transfers (in fast mode its final batch) go out
  // before anything is decided: a result is shown, and a file put in place,
  // only once they went through.
  last_link_failure_ = op.finish();
  if (last_link_failure_) {
    report_link_failure(what, *last_link_failure_);
    failure_cause_ = "the programmer did not answer (" + describe(*last_link_failure_) + ")";
    ok = false;
  }
  if (ok && commit) ok = commit();
  if (ok)
    show_held();
  else
    show_unfinished(what);
  held_.clear();
  if (on_operation_end) {
    const LinkCounters& after = link.counters();
    on_operation_end({what,
                      {after.requests - before.requests, after.replies - before.replies,
                       after.failed_sends - before.failed_sends, after.failed_fetches - before.failed_fetches},
                      std::chrono::steady_clock::now() - started});
  }
  return ok;
}

void TMainForm::show_held() {
  for (const HeldText& text : held_) {
    if (text.status)
      status(text.text);
    else
      add_line(text.text);
  }
}

void TMainForm::report_link_failure(const char* what, const LinkFailure& failure) {
  add_line("Error: the programmer did not answer (" + describe(failure) + "); " + what +
           " did not finish. Check its USB connection and run it again.");
}

void TMainForm::show_unfinished(const char* what) {
  pb.reset();
  if (!stop_state_.empty()) return;
  if (failure_cause_.empty()) failure_cause_ = std::string(what) + " failed; see the log";
  status("Failed: " + failure_cause_);
}

void TMainForm::handle_pending_messages() {
  if (face.process_pending) face.process_pending();
}

// ---- reporting ---------------------------------------------------------------------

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

void TMainForm::result_line(std::string_view text) {
  if (busy_)
    held_.push_back({std::string(text), false});
  else
    add_line(text);
}

void TMainForm::result_status(std::string_view text) {
  if (busy_)
    held_.push_back({std::string(text), true});
  else
    status(text);
}

void TMainForm::failure(std::string_view cause) { failure_cause_ = std::string(cause); }

// ---- stopping ----------------------------------------------------------------------

void TMainForm::request_stop() {
  // A job asked for and not begun yet does not begin after a stop.
  job.run_flag = 0;
  if (busy_) stop_requested_ = true;
}

bool TMainForm::stop_requested() {
  if (busy_ && !stop_requested_ && face.stop_signalled && face.stop_signalled()) stop_requested_ = true;
  return stop_requested_;
}

void TMainForm::stopped(std::string_view state) {
  stop_state_ = std::string(state);
  add_line("Stopped: " + stop_state_ + ".");
  status("Stopped");
}

// ---- connection, file choice, action states -------------------------------------------

void TMainForm::FormShow(const std::string& program_folder) {
  open_dialog_folder = program_folder;
  act_disable_all();
}

void TMainForm::enable(const char* name, bool on) {
  actions.get(name).set_enabled(on);
}

void TMainForm::act_disable_all() {
  for (const char* name : kDisableOrder) enable(name, false);
  job.jtag_enabled = 0;
}

void TMainForm::act_enable_jtag() {
  for (const char* name : kEnableOrder) enable(name, true);
  job.jtag_enabled = 1;
}

void TMainForm::HidCtlDeviceChange() {
  if (busy_) {
    // A device arrived or left in the middle of an operation: look at it
    // when the operation is over, so hid_dev does not change under it.
    scan_pending_ = true;
    return;
  }
  scan_devices();
}

void TMainForm::scan_devices() {
  dev_mode = 0;
  while (platform::HidEntry* entry = HidCtl.check_out()) {
    const uint16_t pid = entry->info.product_id;
    if (pid != platform::kProductIdBootloader && pid != platform::kProductIdProgrammer) continue;
    if (!HidCtl.open(*entry)) {
      add_line("Cannot open the programmer at " + platform::windows1252_from_utf8(entry->info.path) + " (" +
               platform::windows1252_from_utf8(entry->open_error) +
               "). " + platform::kOpenFailureHint);
      continue;
    }
    if (pid == platform::kProductIdBootloader)
      connect_bootloader(*entry);
    else
      connect_programmer(*entry);
  }
}

void TMainForm::connect_bootloader(const platform::HidEntry& entry) {
  dev_mode = 1;
  programmer_connected_ = false;
  link.set_mode(LinkMode::Standard);
  lbl_connection.set_text("Connected: Firmware update mode");
  hid_dev = entry.device;
  link.set_device(hid_dev);
  jtag_version = 0;
  ProgrammerLink::Operation op(link);
  const uint8_t version = link.Get_Version();
  lbl_version.set_text("Updater v 1." + std::to_string(version));
  note_connection(entry, op);
}

void TMainForm::note_connection(const platform::HidEntry& entry, const ProgrammerLink::Operation& op) {
  connection_answered_ = !op.failed();
  if (const std::optional<LinkFailure>& failure = op.failure())
    add_line("Error: the programmer at " + platform::windows1252_from_utf8(entry.info.path) +
             " did not answer at connection (" + describe(*failure) + "); its version is unknown.");
}

void TMainForm::connect_programmer(const platform::HidEntry& entry) {
  dev_mode = 2;
  programmer_connected_ = true;
  // Every connection starts in standard mode; a programmer earns fast mode
  // by its own self-check.
  link.set_mode(LinkMode::Standard);
  fast_link_checked_ = false;
  lbl_connection.set_text("Connected: JTAG Programmer mode (FPGA/SPI)");
  hid_dev = entry.device;
  link.set_device(hid_dev);
  ProgrammerLink::Operation op(link);
  jtag_version = link.Get_Version();
  lbl_version.set_text("Programmer Firmware v 1." + std::to_string(jtag_version));
  act_enable_jtag();
  link.send_pins();
  link.set_tms(1);
  link.set_tck(1);
  port.Fs2UsbFlush(nullptr);
  if (fast_link_wanted_) start_fast_link();
  note_connection(entry, op);
}

void TMainForm::set_fast_link(bool on) {
  fast_link_wanted_ = on;
  actions.get(an::kFastLink).set_checked(on);
  if (!busy_) apply_fast_link();  // otherwise when the running operation ends
}

void TMainForm::apply_fast_link() {
  if (!fast_link_wanted_) {
    link.set_mode(LinkMode::Standard);  // outside an operation the batch is empty
    return;
  }
  if (programmer_connected_ && !link.fast() && !fast_link_checked_)
    run_operation("Fast Link", [this] { return start_fast_link(); });
}

bool TMainForm::start_fast_link() {
  fast_link_checked_ = true;
  const std::string reason = fast_mode_self_check(link);
  if (link.failed()) return false;  // told by whoever owns the operation
  if (!reason.empty()) {
    add_line("Fast link mode is not available on this programmer (" + reason + "); it stays in standard mode.");
    return false;
  }
  link.set_mode(LinkMode::Fast);
  add_line("Fast link mode: on.");
  return true;
}

void TMainForm::HidCtlRemoval(const platform::HidEntry&) {}

bool TMainForm::programmer_present() const {
  if (!hid_dev) return false;
  for (const auto& entry : HidCtl.entries())
    if (entry->device == hid_dev && entry->present) return true;
  return false;
}

bool TMainForm::fodAccept(const std::string& path, int filter_index) {
  switch (filter_index) {
    case 1:
      if (!set_job_text(job.var_file, path)) {
        // var_file holds 259 characters; a longer path would be cut into a
        // different file name, so it is refused instead.
        add_line("Error: the path of the DAT file is longer than 259 characters: " +
                 platform::windows1252_from_utf8(path));
        return false;
      }
      if (job.jtag_enabled) {
        enable(an::kFpgaUpdate, true);
        enable(an::kFpgaVerify, true);
      }
      return true;
    case 2:
      job.var_spifile = path;
      if (job.jtag_enabled) {
        enable(an::kSpiUpdate, true);
        enable(an::kSpiVerify, true);
      }
      return true;
    case 3:
      job.var_updatefile = path;
      if (dev_mode == 1) enable(an::kFirmwareUpdate, true);
      return true;
    default:
      return false;
  }
}

// ---- FPGA jobs ---------------------------------------------------------------------

bool TMainForm::act_FPGA_updateExecute() { return request_job("Update FPGA Code", "-aprogram"); }

bool TMainForm::act_FPGA_test_aesExecute() { return request_job("Verify FPGA Code", "-averify"); }

// The job word takes the last choice before the tick. While a job or
// another operation runs, a choice is refused as every other item is: a
// second click would otherwise run the job again once the first ends.
bool TMainForm::request_job(const char* what, const char* action) {
  if (busy_) {
    refuse_busy(what);
    return false;
  }
  set_job_text(job.var_action, action);
  job.run_flag = 1;
  return true;
}

int TMainForm::run_engine_job() {
  // While another operation runs the job word stays set, so the job starts
  // at the first tick after it: a queue of one, as the word has always been.
  if (busy_) return -1;
  if (job.get_flag() != 1) return -1;
  return run_job([this] { return engine_job_(job.get_action(), job.get_filename()); });
}

int TMainForm::run_engine_args(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"fpga-engine"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return run_job([&] { return engine_->engine_main(static_cast<int>(argv.size()), argv.data()); });
}

int TMainForm::run_job(const std::function<int()>& entry) {
  last_job_ = {};
  int result = -1;
  run_operation("the FPGA job", [&] {
    if (link.fast()) add_line("Link mode: fast");
    result = entry();
    last_job_.ran = true;
    last_job_.entry_result = result;
    if (result == engine::kEntryRan) last_job_.engine_error = engine_->error_code();
    if (last_job_.stopped())
      stopped(engine_->stop_state());
    else if (!last_job_.succeeded())
      failure_cause_ = last_job_.failure_cause();
    return last_job_.succeeded();
  });
  // Known only once the job's final batch went out.
  last_job_.link_failure = last_link_failure_;
  return result;
}

// ---- programmer operations -----------------------------------------------------------

bool TMainForm::act_jtag_read_IDExecute() {
  return run_operation("Read JTAG ID Code", [this] {
    const uint32_t id = read_jtag_idcode(link);
    if (link.failed()) return false;
    result_line("FPGA ID Code: " + hex8(id));
    return true;
  });
}

bool TMainForm::act_SPI_updateExecute() {
  return run_operation("Update SPI Flash",
                       [this] { return flash_.act_SPI_updateExecute(job.var_spifile, jtag_version); });
}

bool TMainForm::act_SPI_IDExecute() {
  return run_operation("Read SPI ID Code", [this] { return flash_.act_SPI_IDExecute(); });
}

bool TMainForm::act_chip_serialExecute() {
  return run_operation("Read Chip Serial", [this] { return flash_.act_chip_serialExecute(); });
}

bool TMainForm::act_SPI_verifyExecute() {
  return run_operation("Verify SPI Flash",
                       [this] { return flash_.act_SPI_verifyExecute(job.var_spifile, spi_verify_padding); });
}

SpiReadResult TMainForm::SPI_readExecute(const std::string& path, uint32_t offset, std::optional<uint32_t> length) {
  SpiReadResult result = SpiReadResult::Failed;
  const bool ok = run_operation(
      "Read SPI Flash",
      [&] {
        result = flash_.act_SPI_readExecute(path, offset, length);
        return result == SpiReadResult::Read;
      },
      [this] { return flash_.commit_read(); });
  flash_.discard_read();
  // A transfer that failed, or a file that could not be put in place,
  // makes it a failure, whatever the read said.
  return !ok && result == SpiReadResult::Read ? SpiReadResult::Failed : result;
}

bool TMainForm::act_firmware_updaterExecute() {
  return run_operation("Update Programmer Firmware",
                       [this] { return firmware_.act_firmware_updaterExecute(job.var_updatefile); });
}

// Every Test menu item runs as an operation, so one chosen while another
// operation runs is refused rather than slipped into its pin stream. TMS and
// TDI only change the host's copy of the pin byte: their operation sends
// nothing.
bool TMainForm::pin_item(const char* what, const std::function<void()>& change) {
  return run_operation(what, [&] {
    change();
    return true;
  });
}

bool TMainForm::act_blue_onExecute() { return pin_item("Blue LED On", [this] { link.set_led(0); }); }
bool TMainForm::act_blue_offExecute() { return pin_item("Blue LED Off", [this] { link.set_led(1); }); }
bool TMainForm::act_tms_1Execute() { return pin_item("TMS High", [this] { link.set_tms(1); }); }
bool TMainForm::act_TMS_0Execute() { return pin_item("TMS Low", [this] { link.set_tms(0); }); }
bool TMainForm::act_TDI_1Execute() { return pin_item("TDI High", [this] { link.set_tdi(1); }); }
bool TMainForm::act_TDI_0Execute() { return pin_item("TDI Low", [this] { link.set_tdi(0); }); }
bool TMainForm::act_TCK_1Execute() { return pin_item("TCK High", [this] { link.set_tck(1); }); }
bool TMainForm::act_TCK_0Execute() { return pin_item("TCK Low", [this] { link.set_tck(0); }); }

// ---- hidden form and application ----------------------------------------------------------

TCForm::TCForm(TMainForm& main) : main_(main) {
  Timer1.interval_ms = 1000;
  Timer1.enabled = true;
  Timer1.on_timer = [this] { Timer1Timer(); };
}

void TCForm::Timer1Timer() { main_.run_engine_job(); }

Application::Application(platform::HidBackend& backend, platform::Clock& clock)
    : MainForm(backend, clock), CForm(MainForm) {
  MainForm.face.show_about = [this] { AboutForm.ShowModal(); };
}

void Application::start(const std::string& program_folder) {
  MainForm.FormShow(program_folder);
  MainForm.HidCtl.refresh();  // the controller's initial device-change notification
}

}  // namespace updater
