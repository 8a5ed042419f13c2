#include "app/programmer_session.h"

#include <cstdio>

#include "platform/access_hints.h"
#include "platform/code_page.h"

namespace updater {

namespace {

std::string hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

// Why an engine job that did not succeed failed, in a few words. A wrong
// part names both IDCODEs, or says that nothing answered at all.
std::string job_failure_cause(int entry_result, const engine::Engine& engine) {
  if (entry_result != engine::kEntryRan) return engine::entry_result_summary(entry_result);
  std::string cause = engine::error_summary(engine.error_code());
  if (engine.error_code() != engine::kErrorIdcodeMismatch) return cause;
  if (const Status answered = idcode_answered(engine.idcode_read()); !answered)
    return cause + ": " + answered.cause();
  return cause + ": the FPGA answers " + hex8(engine.idcode_read()) + ", the file is for " + hex8(engine.dat_idcode());
}

}  // namespace

// What the operations report through. It passes the log, status and
// progress on to the view, holds the running operation's result texts until
// its end, and keeps its cause and stop state for its outcome.
class ProgrammerSession::OperationReporter final : public platform::Reporter {
 public:
  OperationReporter(ProgrammerSession& session, SessionView& view) : session_(session), view_(view) {}

  void add_line(std::string_view text) override { view_.add_line(text); }
  void printf(std::string_view text) override { view_.printf(text); }
  void printf_(std::string_view text) override { view_.printf_(text); }
  void replace_last_line(std::string_view text) override { view_.replace_last_line(text); }
  void status(std::string_view text) override { view_.status(text); }
  void progress_bar(int value) override { view_.progress_bar(value); }
  void error(int code) override { view_.error(code); }

  void result_line(std::string_view text) override { hold(text, false); }
  void result_status(std::string_view text) override { hold(text, true); }
  void failure(std::string_view cause) override { cause_ = std::string(cause); }

  bool stop_requested() override {
    if (session_.busy_ && !stop_requested_ && view_.stop_signalled()) stop_requested_ = true;
    return stop_requested_;
  }
  void stopped(std::string_view state) override {
    stop_state_ = std::string(state);
    view_.add_line("Stopped: " + platform::windows1252_from_utf8(stop_state_) + ".");
    view_.status("Stopped");
  }

  // ---- the running operation ----
  void begin() {
    held_.clear();
    cause_.clear();
    stop_state_.clear();
  }
  void request_stop() { stop_requested_ = true; }
  // A request that came after the last safe point ends with the operation.
  void end() { stop_requested_ = false; }
  void set_cause(std::string cause) { cause_ = std::move(cause); }
  const std::string& cause() const { return cause_; }
  const std::string& stop_state() const { return stop_state_; }
  void show_held() {
    for (const Held& text : held_) {
      if (text.status)
        view_.status(text.text);
      else
        view_.add_line(text.text);
    }
    held_.clear();
  }
  void drop_held() { held_.clear(); }

 private:
  struct Held {
    std::string text;
    bool status = false;
  };
  void hold(std::string_view text, bool status) {
    if (!session_.busy_) {
      status ? view_.status(text) : view_.add_line(text);
      return;
    }
    held_.push_back({std::string(text), status});
  }

  ProgrammerSession& session_;
  SessionView& view_;
  std::vector<Held> held_;
  std::string cause_;
  std::string stop_state_;
  bool stop_requested_ = false;
};

// Holds the operation guard, and the link's operation, for the length of
// one programmer operation.
class ProgrammerSession::Guard {
 public:
  Guard(ProgrammerSession& session, const std::string& what)
      : session_(session), ok_(session.begin_operation(what)) {
    if (ok_) link_operation_.emplace(session.link_);
  }
  ~Guard() {
    link_operation_.reset();  // before a scan that waited for the end may run
    if (ok_) session_.end_operation();
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  explicit operator bool() const { return ok_; }
  // Ends the link's operation (in fast mode its final batch goes out now)
  // and tells the transfer that failed in it, if one did.
  std::optional<LinkFailure> finish() {
    link_operation_.reset();
    return session_.link_.failure();
  }

 private:
  ProgrammerSession& session_;
  bool ok_;
  std::optional<ProgrammerLink::Operation> link_operation_;
};

ProgrammerSession::ProgrammerSession(platform::HidBackend& backend, platform::Clock& clock, SessionView& view)
    : controller_(backend),
      clock_(clock),
      view_(view),
      reporter_(std::make_unique<OperationReporter>(*this, view)),
      host_(std::make_unique<HidjtagHost>(*reporter_)),
      engine_(std::make_unique<engine::Engine>(port_, *host_, clock)),
      flash_(cable_, *reporter_),
      firmware_(link_, *reporter_, clock) {
  engine_job_ = [this](const char* action, const char* file) {
    return engine::start_engine_job(*engine_, action, file);
  };
  link_.set_transfer_hook([this] { after_transfer(); });
}

ProgrammerSession::~ProgrammerSession() = default;

platform::Reporter& ProgrammerSession::reporter() { return *reporter_; }

// ---- the operation guard ----------------------------------------------------------------

bool ProgrammerSession::begin_operation(const std::string& what) {
  if (busy_) return false;
  busy_ = true;
  busy_what_ = what;
  reporter_->begin();
  last_responsive_ = host_time_();
  view_.operation_began(what);
  return true;
}

// A flash read reports once per chunk, seconds apart on a standard link:
// the transfers in between are where the view gets its turn.
void ProgrammerSession::after_transfer() {
  if (!busy_) return;
  const auto now = host_time_();
  if (now - last_responsive_ < kResponsiveEvery) return;
  last_responsive_ = now;
  view_.keep_responsive();
}

void ProgrammerSession::end_operation() {
  busy_ = false;
  busy_what_.clear();
  reporter_->end();
  apply_fast_link();
  if (scan_pending_) {
    scan_pending_ = false;
    device_change();
  }
}

std::optional<Outcome> ProgrammerSession::refuse_if_busy(const std::string& what) {
  if (!busy_) return std::nullopt;
  // A handler reached through the message pump while another operation
  // talks to the programmer: refuse it rather than interleave the two.
  view_.add_line("Busy: " + busy_what_ + " is still running; " + what + " was not started.");
  return Outcome::refusal(what, busy_what_ + " is still running");
}

Outcome ProgrammerSession::run_operation(const std::string& what, const std::function<bool()>& body,
                                         const std::function<bool()>& commit) {
  if (std::optional<Outcome> refused = refuse_if_busy(what)) return *refused;
  Guard guard(*this, what);
  Outcome outcome;
  outcome.what = what;
  const auto started = std::chrono::steady_clock::now();
  const LinkCounters before = link_.counters();
  // A stop asked before the operation began (the CLI's Ctrl-C during the
  // device scan) keeps it from beginning.
  bool ok = !reporter_->stop_here([&] { return what + " did not begin; nothing was changed"; }) && body();
  // The operation's last transfers (in fast mode its final batch) go out
  // before anything is decided: a result is shown, and a file put in place,
  // only once they went through.
  outcome.link_failure = guard.finish();
  if (outcome.link_failure) {
    report_link_failure(what, *outcome.link_failure);
    reporter_->set_cause("the programmer did not answer (" + describe(*outcome.link_failure) + ")");
    ok = false;
  }
  // The result goes in place only once the record of the operation is whole.
  if (ok && commit) {
    if (const Status written = view_.record_written(); !written) {
      reporter_->fail_line("Error: " + written.cause() + "; the result of " + what + " was not kept.");
      ok = false;
    } else {
      ok = commit();
    }
  }

  if (ok) {
    outcome.kind = OutcomeKind::Succeeded;
    reporter_->show_held();
  } else {
    reporter_->drop_held();
    outcome.kind = !reporter_->stop_state().empty() && !outcome.link_failure ? OutcomeKind::Stopped
                                                                             : OutcomeKind::Failed;
    outcome.stop_state = reporter_->stop_state();
    outcome.cause = reporter_->cause();
    if (outcome.failed() && outcome.cause.empty()) outcome.cause = what + " failed; see the log";
  }
  const LinkCounters& after = link_.counters();
  outcome.transfers = {after.requests - before.requests, after.replies - before.replies,
                       after.failed_sends - before.failed_sends, after.failed_fetches - before.failed_fetches};
  outcome.elapsed = std::chrono::steady_clock::now() - started;
  view_.operation_ended(outcome);
  return outcome;
}

void ProgrammerSession::report_link_failure(const std::string& what, const LinkFailure& failure) {
  view_.add_line("Error: the programmer did not answer (" + describe(failure) + "); " + what +
                 " did not finish. Check its USB connection and run it again.");
}

void ProgrammerSession::request_stop() {
  if (busy_) reporter_->request_stop();
}

// ---- operations -----------------------------------------------------------------------------

Outcome ProgrammerSession::read_idcode() {
  std::string read;
  Outcome outcome = run_operation("Read JTAG ID Code", [this, &read] {
    const uint32_t id = read_jtag_idcode(cable_);
    if (link_.failed()) return false;
    // A chain with nothing on it reads as a steady TDO level, which must
    // not pass for an IDCODE.
    if (const Status answered = idcode_answered(id); !answered) {
      reporter_->add_line("Error: " + answered.cause() +
                          ". Check that the target board is powered and the JTAG cable is on it.");
      reporter_->failure(answered.cause());
      return false;
    }
    read = hex8(id);
    reporter_->result_line(std::string(kIdcodeLine) + read);
    return true;
  });
  if (outcome.succeeded()) outcome.value = read;
  return outcome;
}

Outcome ProgrammerSession::set_led(bool on, const char* what) {
  return run_operation(what, [this, on] {
    cable_.set_led(on ? 0 : 1);  // the LED lights at 0
    return true;
  });
}

Outcome ProgrammerSession::set_pin(Pin pin, int level, const char* what) {
  return run_operation(what, [this, pin, level] {
    switch (pin) {
      case Pin::Tms:
        cable_.set_tms(level);
        break;
      case Pin::Tdi:
        cable_.set_tdi(level);
        break;
      case Pin::Tck:
        cable_.set_tck(level);
        break;
    }
    return true;
  });
}

Outcome ProgrammerSession::run_engine_job(const char* action, const char* file) {
  return run_job([&] { return engine_job_(action, file); });
}

Outcome ProgrammerSession::run_engine(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"fpga-engine"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return run_job([&] { return engine_->engine_main(static_cast<int>(argv.size()), argv.data()); });
}

Outcome ProgrammerSession::run_job(const std::function<int()>& entry) {
  int entry_result = engine::kEntryRan;
  int engine_error = 0;
  Outcome outcome = run_operation("the FPGA job", [&] {
    if (link_.fast()) view_.add_line("Link mode: fast");
    entry_result = entry();
    if (entry_result == engine::kEntryRan) engine_error = engine_->error_code();
    if (entry_result == engine::kEntryRan && engine_error == engine::kErrorStopped) {
      reporter_->stopped(engine_->stop_state());
      return false;
    }
    if (entry_result == engine::kEntryRan && engine_error == 0) return true;
    reporter_->failure(job_failure_cause(entry_result, *engine_));
    return false;
  });
  outcome.entry_result = entry_result;
  outcome.engine_error = engine_error;
  return outcome;
}

Outcome ProgrammerSession::spi_write(const std::string& path) {
  return run_operation("Update SPI Flash", [&] { return flash_.act_SPI_updateExecute(path, jtag_version_); });
}

Outcome ProgrammerSession::spi_verify(const std::string& path, bool padding) {
  return run_operation("Verify SPI Flash", [&] { return flash_.act_SPI_verifyExecute(path, padding); });
}

Outcome ProgrammerSession::spi_read(const std::string& path, uint32_t offset, std::optional<uint32_t> length) {
  SpiReadResult result = SpiReadResult::Failed;
  Outcome outcome = run_operation(
      "Read SPI Flash",
      [&] {
        result = flash_.act_SPI_readExecute(path, offset, length);
        return result == SpiReadResult::Read;
      },
      [this] { return flash_.commit_read(); });
  flash_.discard_read();
  outcome.bad_request = result == SpiReadResult::OutOfRange;
  return outcome;
}

Outcome ProgrammerSession::spi_id() {
  Outcome outcome = run_operation("Read SPI ID Code", [this] { return flash_.act_SPI_IDExecute(); });
  if (outcome.succeeded()) outcome.value = flash_.last_id_text();
  return outcome;
}

Outcome ProgrammerSession::chip_serial() {
  Outcome outcome = run_operation("Read Chip Serial", [this] { return flash_.act_chip_serialExecute(); });
  if (outcome.succeeded()) outcome.value = platform::utf8_from_windows1252(flash_.last_serial_text());
  return outcome;
}

Outcome ProgrammerSession::firmware_update(const std::string& path) {
  return run_operation("Update Programmer Firmware", [&] { return firmware_.act_firmware_updaterExecute(path); });
}

// ---- connection ---------------------------------------------------------------------------------

void ProgrammerSession::device_change() {
  if (busy_) {
    // A device arrived or left in the middle of an operation: look at it
    // when the operation is over, so hid_dev does not change under it.
    scan_pending_ = true;
    return;
  }
  scan_devices();
}

void ProgrammerSession::scan_devices() {
  dev_mode_ = DevMode::None;
  while (platform::HidEntry* entry = controller_.check_out()) {
    const uint16_t pid = entry->info.product_id;
    if (pid != platform::kProductIdBootloader && pid != platform::kProductIdProgrammer) continue;
    if (!controller_.open(*entry)) {
      view_.add_line("Cannot open the programmer at " + platform::windows1252_from_utf8(entry->info.path) + " (" +
                     platform::windows1252_from_utf8(entry->open_error) + "). " + platform::kOpenFailureHint);
      continue;
    }
    if (pid == platform::kProductIdBootloader)
      connect_bootloader(*entry);
    else
      connect_programmer(*entry);
  }
}

void ProgrammerSession::connect_bootloader(const platform::HidEntry& entry) {
  dev_mode_ = DevMode::FirmwareUpdate;
  jtag_connected_ = false;
  link_.set_mode(LinkMode::Standard);
  hid_dev_ = entry.device;
  link_.set_device(hid_dev_);
  jtag_version_ = 0;
  ProgrammerLink::Operation op(link_);
  const uint8_t version = link_.Get_Version();
  note_version(entry, DevMode::FirmwareUpdate, version, op);
  finish_connection(entry, op);
}

void ProgrammerSession::connect_programmer(const platform::HidEntry& entry) {
  dev_mode_ = DevMode::JtagProgrammer;
  jtag_connected_ = true;
  // Every connection starts in standard mode; a programmer earns fast mode
  // by its own self-check.
  link_.set_mode(LinkMode::Standard);
  fast_link_checked_ = false;
  hid_dev_ = entry.device;
  link_.set_device(hid_dev_);
  ProgrammerLink::Operation op(link_);
  jtag_version_ = link_.Get_Version();
  note_version(entry, DevMode::JtagProgrammer, jtag_version_, op);
  cable_.send_pins();
  cable_.set_tms(1);
  cable_.set_tck(1);
  port_.Fs2UsbFlush(nullptr);
  if (fast_link_wanted_) start_fast_link();
  finish_connection(entry, op);
}

// The view shows the connection once its version is known.
void ProgrammerSession::note_version(const platform::HidEntry& entry, DevMode mode, int version,
                                     const ProgrammerLink::Operation& op) {
  connections_.push_back({entry.info, mode, version, !op.failed()});
  view_.connected(connections_.back());
}

void ProgrammerSession::finish_connection(const platform::HidEntry& entry, const ProgrammerLink::Operation& op) {
  connection_answered_ = !op.failed();
  connections_.back().answered = connection_answered_;
  if (const std::optional<LinkFailure>& failure = op.failure())
    view_.add_line("Error: the programmer at " + platform::windows1252_from_utf8(entry.info.path) +
                   " did not answer at connection (" + describe(*failure) + "); its version is unknown.");
}

bool ProgrammerSession::blue_led_lit() const {
  return jtag_connected_ && connection_answered_ && programmer_present() && cable_.led_lit();
}

bool ProgrammerSession::programmer_present() const {
  if (!hid_dev_) return false;
  for (const auto& entry : controller_.entries())
    if (entry->device == hid_dev_ && entry->present) return true;
  return false;
}

// ---- link mode ---------------------------------------------------------------------------------

void ProgrammerSession::set_fast_link(bool on) {
  fast_link_wanted_ = on;
  if (!busy_) apply_fast_link();  // otherwise when the running operation ends
}

void ProgrammerSession::apply_fast_link() {
  if (!fast_link_wanted_) {
    link_.set_mode(LinkMode::Standard);  // outside an operation the batch is empty
    return;
  }
  if (jtag_connected_ && !link_.fast() && !fast_link_checked_)
    run_operation("Fast Link", [this] { return start_fast_link(); });
}

bool ProgrammerSession::start_fast_link() {
  fast_link_checked_ = true;
  const Status checked = fast_mode_self_check(cable_);
  if (link_.failed()) return false;  // told by whoever owns the operation
  if (!checked) {
    view_.add_line("Fast link mode is not available on this programmer (" + checked.cause() +
                   "); it stays in standard mode.");
    reporter_->failure("fast link mode is not available on this programmer (" + checked.cause() + ")");
    return false;
  }
  link_.set_mode(LinkMode::Fast);
  view_.add_line("Fast link mode: on.");
  return true;
}

}  // namespace updater
