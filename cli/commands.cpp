#include "cli/commands.h"

#include <filesystem>
#include <functional>

#include "app/mainform.h"
#include "cli/cli.h"
#include "cli/console.h"

namespace updater::cli {

namespace {

using Args = std::vector<std::string>;

// The open dialog's filter entries.
constexpr int kFilterDat = 1;
constexpr int kFilterSpi = 2;
constexpr int kFilterUpd = 3;

// ---- argument checks ------------------------------------------------------------

bool no_args(const Args& args, std::string& error) {
  if (args.empty()) return true;
  error = "unexpected argument '" + args[0] + "'";
  return false;
}

bool any_args(const Args&, std::string&) { return true; }

// One file that exists, as the open dialog would only hand over.
bool one_file(const Args& args, std::string& error) {
  if (args.size() != 1) {
    error = args.empty() ? "a file name is needed" : "unexpected argument '" + args[1] + "'";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(args[0], ec)) {
    error = "no such file: " + args[0];
    return false;
  }
  return true;
}

bool led_args(const Args& args, std::string& error) {
  if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) return true;
  error = "led takes 'on' or 'off'";
  return false;
}

// Test menu items by pin and level.
const char* pin_action(const std::string& pin, const std::string& level) {
  struct Item {
    const char* pin;
    const char* level;
    const char* action;
  };
  static const Item items[] = {
      {"tms", "1", "act_tms_1"}, {"tms", "0", "act_TMS_0"}, {"tdi", "1", "act_TDI_1"},
      {"tdi", "0", "act_TDI_0"}, {"tck", "1", "act_TCK_1"}, {"tck", "0", "act_TCK_0"},
  };
  for (const Item& item : items)
    if (pin == item.pin && level == item.level) return item.action;
  return nullptr;
}

bool pin_args(const Args& args, std::string& error) {
  if (args.empty() || args.size() % 2 != 0) {
    error = "pin takes pairs of a pin (tms, tdi or tck) and a level (0 or 1)";
    return false;
  }
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (!pin_action(args[i], args[i + 1])) {
      error = "'" + args[i] + " " + args[i + 1] + "' is not a pin (tms, tdi or tck) and a level (0 or 1)";
      return false;
    }
  }
  return true;
}

// ---- running actions ------------------------------------------------------------------

// The command ends here, so the log's last line is final: it goes out first,
// as it tells the cause.
int fail(CommandContext& c, const std::string& message) {
  c.console.flush_log();
  c.console.message("usb-updater: error: " + message);
  return kExitFailed;
}

std::string current_path(const TMainForm& form) { return form.hid_dev ? form.hid_dev->info().path : ""; }

bool have_programmer(CommandContext& c) {
  if (c.connections.empty()) {
    std::string message = "no programmer found";
    if (!c.missing_programmer_hint.empty()) message += "; " + c.missing_programmer_hint;
    fail(c, message);
    return false;
  }
  // Its state is unknown: better to stop than to act on a version it never gave.
  if (!c.app.MainForm.connection_answered()) {
    fail(c, "the programmer did not answer at connection; plug it in again and retry");
    return false;
  }
  return true;
}

// Why the enable rules keep `action` disabled, in the user's words.
std::string disabled_reason(const TMainForm& form, const platform::Action& action) {
  const std::string path = current_path(form);
  if (action.name == "act_firmware_update") {
    std::string reason = "the programmer is not in firmware update mode";
    if (form.dev_mode == 2) reason += " (" + path + " is in JTAG programmer mode)";
    return reason;
  }
  if (!form.job.jtag_enabled) {
    std::string reason = "no programmer in JTAG programmer mode was found";
    if (form.dev_mode == 1) reason += " (" + path + " is in firmware update mode)";
    return reason;
  }
  return "the action is disabled";
}

// Runs one action as a click would and turns its outcome into the exit
// status.
int run_action(CommandContext& c, std::string_view name) {
  TMainForm& form = c.app.MainForm;
  const platform::Action* action = form.actions.find(name);
  if (!action) return fail(c, "no action " + std::string(name));
  switch (form.actions.execute(name)) {
    case platform::ActionOutcome::Succeeded:
      return kExitOk;
    case platform::ActionOutcome::Failed:
      return fail(c, "\"" + action->caption + "\" failed");
    case platform::ActionOutcome::Disabled:
      break;
  }
  return fail(c, "\"" + action->caption + "\" is not available: " + disabled_reason(form, *action));
}

int run_test_items(CommandContext& c, const std::vector<const char*>& names) {
  for (const char* name : names)
    if (int status = run_action(c, name); status != kExitOk) return status;
  return kExitOk;
}

// Turns the outcome of an engine job into the exit status.
int job_status(CommandContext& c, const std::string& what) {
  const JobOutcome& job = c.app.MainForm.last_job();
  if (!job.ran) return fail(c, what + " did not start");
  if (job.link_failure) return fail(c, what + " failed: the programmer did not answer");
  if (job.entry_result != 0)
    return fail(c, what + " stopped before the job began (engine result " + std::to_string(job.entry_result) + ")");
  if (job.engine_error != 0) return fail(c, what + " failed (engine error " + std::to_string(job.engine_error) + ")");
  return kExitOk;
}

// Runs a deferred engine job: the action sets the job word, the hidden
// form's timer tick runs the job.
int run_fpga_job(CommandContext& c, const std::string& dat_path, const char* action) {
  TMainForm& form = c.app.MainForm;
  form.fodAccept(dat_path, kFilterDat);
  if (const int status = run_action(c, action); status != kExitOk) return status;
  c.app.CForm.Timer1.tick();
  return job_status(c, "\"" + form.actions.find(action)->caption + "\"");
}

// ---- commands -----------------------------------------------------------------------------

int cmd_list(CommandContext& c, const Args&) {
  // Whatever the scan logged (a programmer that could not be opened) comes
  // before the listing.
  c.console.flush_log();
  if (!have_programmer(c)) return kExitFailed;
  std::size_t width = 0;
  for (const Connection& conn : c.connections) width = std::max(width, conn.path.size());
  const std::string prefix = "Connected: ";
  for (const Connection& conn : c.connections) {
    std::string mode = conn.mode.rfind(prefix, 0) == 0 ? conn.mode.substr(prefix.size()) : conn.mode;
    std::string line = conn.path;
    line.append(width - conn.path.size() + 2, ' ');
    c.console.output(line + mode + "  " + conn.version);
  }
  return kExitOk;
}

int cmd_idcode(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, "act_jtag_read_ID");
}

int cmd_led(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_test_items(c, {args[0] == "on" ? "act_blue_on" : "act_blue_off"});
}

int cmd_pin(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  std::vector<const char*> names;
  for (std::size_t i = 0; i < args.size(); i += 2) names.push_back(pin_action(args[i], args[i + 1]));
  const int status = run_test_items(c, names);
  if (status == kExitOk && args[args.size() - 2] != "tck")
    c.console.message("note: TMS and TDI levels are held by the host and reach the pins with the next "
                      "TCK or LED request; add 'tck 0' or 'tck 1' to send them now");
  return status;
}

int cmd_spi_write(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  c.app.MainForm.fodAccept(args[0], kFilterSpi);
  return run_action(c, "act_SPI_update");
}

int cmd_spi_id(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, "act_SPI_ID");
}

int cmd_chip_serial(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, "act_chip_serial");
}

int cmd_fw_update(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  c.app.MainForm.fodAccept(args[0], kFilterUpd);
  return run_action(c, "act_firmware_update");
}

int cmd_program(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_fpga_job(c, args[0], "act_FPGA_update");
}

int cmd_verify(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_fpga_job(c, args[0], "act_FPGA_test_aes");
}

int cmd_engine(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  TMainForm& form = c.app.MainForm;
  if (!form.job.jtag_enabled) return fail(c, "the engine needs a programmer in JTAG programmer mode");
  form.run_engine_args(args);
  return job_status(c, "the engine job");
}

}  // namespace

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"list", "list", "list the attached programmers: path, mode and version", no_args, cmd_list},
      {"idcode", "idcode", "read the FPGA's JTAG IDCODE (\"Read JTAG ID Code\")", no_args, cmd_idcode},
      {"led", "led on|off", "switch the programmer's blue LED on or off (Test menu)", led_args, cmd_led},
      {"pin", "pin tms|tdi|tck 0|1 ...",
       "set JTAG pins, in order (Test menu); TMS and TDI go out with the next TCK or LED request",
       pin_args, cmd_pin},
      {"spi-write", "spi-write FILE", "write an SPI image into the serial flash (\"Update SPI Flash\")",
       one_file, cmd_spi_write},
      {"spi-id", "spi-id", "read the serial flash's identification (\"Read SPI ID Code\")", no_args,
       cmd_spi_id},
      {"chip-serial", "chip-serial", "read the chip serial stored in the flash (\"Read Chip Serial (from flash)\")",
       no_args, cmd_chip_serial},
      {"fw-update", "fw-update FILE",
       "update the programmer's firmware from a UPD file; the programmer must be in firmware update mode",
       one_file, cmd_fw_update},
      {"program", "program FILE.dat", "update the FPGA from a DAT file (\"Update FPGA Code\")", one_file,
       cmd_program},
      {"verify", "verify FILE.dat", "verify the FPGA against a DAT file (\"Verify FPGA Code\")", one_file,
       cmd_verify},
      {"engine", "engine ARG...",
       "run the FPGA engine with these arguments as they stand: -a<action>, -p<port>, -h, the DAT file",
       any_args, cmd_engine},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace updater::cli
