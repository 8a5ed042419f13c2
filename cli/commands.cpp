#include "cli/commands.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/action_names.h"
#include "app/mainform.h"
#include "cli/cli.h"
#include "cli/console.h"
#include "cli/device_list.h"
#include "cli/remote_bitbang_server.h"
#include "engine/engine.h"
#include "platform/code_page.h"

namespace updater::cli {

namespace an = action_name;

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

// One file that exists, as the open dialog would only hand over.
bool one_file(const Args& args, std::string& error) {
  if (args.size() != 1) {
    error = args.empty() ? "a file name is needed" : "unexpected argument '" + args[1] + "'";
    return false;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(args[0], ec)) {
    error = args[0] + " is a directory, not a file";
    return false;
  }
  if (!std::filesystem::is_regular_file(args[0], ec)) {
    error = "no such file: " + args[0];
    return false;
  }
  return true;
}

// engine_main reads an argument that begins with '-' or '/' as an option;
// every other one is the DAT file.
bool is_engine_option(const std::string& arg) { return !arg.empty() && (arg[0] == '-' || arg[0] == '/'); }

// An argument beginning with '/' that names something on disk, or holds a
// further '/', is an absolute path that the engine would take for an option.
bool is_absolute_path(const std::string& arg) {
  std::error_code ec;
  return !arg.empty() && arg[0] == '/' && (arg.find('/', 1) != std::string::npos || std::filesystem::exists(arg, ec));
}

bool engine_args(const Args& args, std::string& error) {
  for (const std::string& arg : args) {
    if (!is_absolute_path(arg)) continue;
    const std::string relative = engine::engine_file_argument(arg);
    error = "the engine reads '" + arg + "' as an option, since it begins with '/'; give the DAT file as a relative path" +
            (relative.empty() ? std::string() : ", here '" + relative + "'");
    return false;
  }
  if (std::none_of(args.begin(), args.end(), [](const std::string& a) { return !is_engine_option(a); })) {
    error = "a DAT file is needed (see 'usb-updater engine -h')";
    return false;
  }
  return true;
}

// ---- the SPI flash commands' arguments ------------------------------------------------

// A file and a command's own options, which the argument parser hands on as
// "--name" or "--name=VALUE".
struct SpiArgs {
  std::string file;
  std::optional<uint32_t> offset;
  std::optional<uint32_t> length;
  bool padding = false;
  bool verify = false;
};

constexpr const char* kSpiOptions[] = {"--offset", "--length", "--padding", "--verify"};

bool is_spi_option(const std::string& arg) {
  return std::any_of(std::begin(kSpiOptions), std::end(kSpiOptions), [&](const char* name) {
    return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
  });
}

// A number in decimal or with 0x, as the flash tools take them.
bool parse_count(const std::string& text, uint64_t& value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char* begin = text.data() + (hex ? 2 : 0);
  const char* end = text.data() + text.size();
  if (begin == end) return false;
  const auto [ptr, ec] = std::from_chars(begin, end, value, hex ? 16 : 10);
  return ec == std::errc() && ptr == end;
}

bool take_address(const std::string& arg, const char* name, std::optional<uint32_t>& out, std::string& error) {
  const std::string text = arg.substr(std::string(name).size() + 1);
  uint64_t value = 0;
  if (out) {
    error = std::string(name) + " is given twice";
    return false;
  }
  if (!parse_count(text, value)) {
    error = std::string(name) + " " + text + ": not a number (decimal, or hex with 0x)";
    return false;
  }
  if (value > FlashActions::kAddressSpace) {
    error = std::string(name) + " " + text + ": past the 16 MiB (0x1000000) that 3-byte flash addresses reach";
    return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

// The file and the options of `command`: `allowed` names the options it takes.
bool parse_spi_args(const Args& args, std::initializer_list<const char*> allowed, SpiArgs& out, std::string& error) {
  Args files;
  for (const std::string& arg : args) {
    if (!is_spi_option(arg)) {
      files.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; })) {
      error = "unexpected option " + name;
      return false;
    }
    bool ok = true;
    if (name == "--offset") ok = take_address(arg, "--offset", out.offset, error);
    if (name == "--length") ok = take_address(arg, "--length", out.length, error);
    if (name == "--padding") out.padding = true;
    if (name == "--verify") out.verify = true;
    if (!ok) return false;
  }
  if (files.size() != 1) {
    error = files.empty() ? "a file name is needed" : "unexpected argument '" + files[1] + "'";
    return false;
  }
  out.file = files[0];
  return true;
}

bool spi_read_args(const Args& args, std::string& error) {
  SpiArgs a;
  if (!parse_spi_args(args, {"--offset", "--length"}, a, error)) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(a.file, ec)) {
    error = a.file + " is a directory, not a file";
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(a.file).parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
    error = "no such folder: " + folder.string();
    return false;
  }
  if (a.length && *a.length == 0) {
    error = "--length 0: nothing to read";
    return false;
  }
  const uint64_t offset = a.offset.value_or(0);
  if (offset >= FlashActions::kAddressSpace || (a.length && offset + *a.length > FlashActions::kAddressSpace)) {
    error = "--offset and --length reach past the 16 MiB (0x1000000) that 3-byte flash addresses reach";
    return false;
  }
  return true;
}

bool spi_verify_args(const Args& args, std::string& error) {
  SpiArgs a;
  return parse_spi_args(args, {"--padding"}, a, error) && one_file({a.file}, error);
}

bool spi_write_args(const Args& args, std::string& error) {
  SpiArgs a;
  if (!parse_spi_args(args, {"--verify", "--padding"}, a, error) || !one_file({a.file}, error)) return false;
  if (a.padding && !a.verify) {
    error = "--padding goes with --verify";
    return false;
  }
  return true;
}

SpiArgs spi_args(const Args& args) {
  SpiArgs a;
  std::string error;
  parse_spi_args(args, {"--offset", "--length", "--padding", "--verify"}, a, error);  // checked before
  return a;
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
      {"tms", "1", an::kTmsHigh}, {"tms", "0", an::kTmsLow}, {"tdi", "1", an::kTdiHigh},
      {"tdi", "0", an::kTdiLow}, {"tck", "1", an::kTckHigh}, {"tck", "0", an::kTckLow},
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

bool server_args(const Args& args, std::string& error) {
  ServerOptions options;
  return parse_server_options(args, options, error);
}

// ---- running actions ------------------------------------------------------------------

// The command ends here, so the log's last line is final: it goes out first,
// as it tells the cause; the outcome line gives the reason.
int fail(CommandContext& c, const std::string& message) {
  c.console.flush_log();
  c.outcome.failure = message;
  return kExitFailed;
}

int stopped(CommandContext& c) {
  c.console.flush_log();
  c.outcome.stopped = true;
  return kExitStopped;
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
  if (action.name == an::kFirmwareUpdate) {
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

// Why an operation failed, as the window's status bar says it.
std::string failure_reason(const TMainForm& form, const std::string& caption) {
  if (!form.failure_cause().empty()) return form.failure_cause();
  return "\"" + caption + "\" failed";
}

// Runs one action as a click would and turns its outcome into the exit
// status.
int run_action(CommandContext& c, std::string_view name) {
  TMainForm& form = c.app.MainForm;
  platform::Action& action = form.actions.get(name);
  switch (form.actions.execute(action)) {
    case platform::ActionOutcome::Succeeded:
      return kExitOk;
    case platform::ActionOutcome::Failed:
      if (!form.stop_state().empty()) return stopped(c);
      return fail(c, failure_reason(form, action.caption));
    case platform::ActionOutcome::Disabled:
      break;
  }
  return fail(c, "\"" + action.caption + "\" is not available: " + disabled_reason(form, action));
}

int run_test_items(CommandContext& c, const std::vector<const char*>& names) {
  for (const char* name : names)
    if (int status = run_action(c, name); status != kExitOk) return status;
  return kExitOk;
}

// Turns the outcome of an engine job into the exit status.
int job_status(CommandContext& c, const std::string& what) {
  const TMainForm& form = c.app.MainForm;
  const JobOutcome& job = form.last_job();
  if (!job.ran) return form.stop_state().empty() ? fail(c, failure_reason(form, what + " did not start")) : stopped(c);
  if (job.stopped() && !job.link_failure) return stopped(c);
  if (!job.succeeded()) return fail(c, failure_reason(form, what));
  return kExitOk;
}

// Runs a deferred engine job: the action sets the job word, the hidden
// form's timer tick runs the job.
int run_fpga_job(CommandContext& c, const std::string& dat_path, const char* action) {
  TMainForm& form = c.app.MainForm;
  form.fodAccept(dat_path, kFilterDat);
  if (const int status = run_action(c, action); status != kExitOk) return status;
  c.app.CForm.Timer1.tick();
  return job_status(c, "\"" + form.actions.get(action).caption + "\"");
}

// ---- commands -----------------------------------------------------------------------------

int cmd_list(CommandContext& c, const Args&) {
  // Whatever the scan logged (a programmer that could not be opened) comes
  // before the listing.
  c.console.flush_log();
  if (c.json) c.console.output(device_list_json(c.connections));
  if (!have_programmer(c)) return kExitFailed;
  if (!c.json)
    for (const std::string& line : device_list_lines(c.connections)) c.console.output(line);
  c.outcome.done = std::to_string(c.connections.size()) +
                   (c.connections.size() == 1 ? " programmer found" : " programmers found");
  return kExitOk;
}

int cmd_idcode(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, an::kJtagReadId);
}

int cmd_led(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_test_items(c, {args[0] == "on" ? an::kBlueOn : an::kBlueOff});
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

// The bytes "Verify SPI Flash" compares for the file at `path`.
uint64_t verified_bytes(const std::string& path, bool padding) {
  if (padding) return spi_map::kProgramEnd;
  std::error_code ec;
  return std::min<uint64_t>(std::filesystem::file_size(path, ec), spi_map::kProgramEnd);
}

int cmd_spi_write(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  const SpiArgs a = spi_args(args);
  c.app.MainForm.fodAccept(a.file, kFilterSpi);
  int status = run_action(c, an::kSpiUpdate);
  if (status != kExitOk) return status;
  // The whole programmable area is written, a short file completed with
  // erased bytes.
  std::string done = std::to_string(spi_map::kProgramEnd) + " bytes written";
  if (a.verify) {
    c.app.MainForm.spi_verify_padding = a.padding;
    status = run_action(c, an::kSpiVerify);
    done += " and " + std::to_string(verified_bytes(a.file, a.padding)) + " verified";
  }
  if (status == kExitOk) c.outcome.done = done;
  return status;
}

int cmd_spi_verify(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  const SpiArgs a = spi_args(args);
  c.app.MainForm.fodAccept(a.file, kFilterSpi);
  c.app.MainForm.spi_verify_padding = a.padding;
  const int status = run_action(c, an::kSpiVerify);
  if (status == kExitOk) {
    c.outcome.done = std::to_string(verified_bytes(a.file, a.padding)) + " bytes verified";
    c.outcome.preposition = "on";
  }
  return status;
}

int cmd_spi_read(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  TMainForm& form = c.app.MainForm;
  if (!form.job.jtag_enabled) {
    std::string reason = "reading the SPI flash needs a programmer in JTAG programmer mode";
    if (form.dev_mode == 1) reason += " (" + current_path(form) + " is in firmware update mode)";
    return fail(c, reason);
  }
  const SpiArgs a = spi_args(args);
  switch (form.SPI_readExecute(a.file, a.offset.value_or(0), a.length)) {
    case SpiReadResult::Read: {
      std::error_code ec;
      c.outcome.done = std::to_string(std::filesystem::file_size(a.file, ec)) + " bytes read";
      c.outcome.preposition = "from";
      return kExitOk;
    }
    case SpiReadResult::Stopped:
      return stopped(c);
    case SpiReadResult::OutOfRange:
      fail(c, failure_reason(form, "Read SPI Flash"));
      return kExitUsage;
    case SpiReadResult::Failed:
      break;
  }
  if (!form.stop_state().empty()) return stopped(c);
  return fail(c, failure_reason(form, "Read SPI Flash"));
}

int cmd_spi_id(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, an::kSpiId);
}

int cmd_chip_serial(CommandContext& c, const Args&) {
  if (!have_programmer(c)) return kExitFailed;
  return run_action(c, an::kChipSerial);
}

int cmd_fw_update(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  c.app.MainForm.fodAccept(args[0], kFilterUpd);
  const int status = run_action(c, an::kFirmwareUpdate);
  // The bootloader's own first 4096 bytes of the file are never sent.
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(args[0], ec);
  if (status == kExitOk && !ec && size > bootloader::kFirstWrittenAddress)
    c.outcome.done = std::to_string(size - bootloader::kFirstWrittenAddress) + " bytes written";
  return status;
}

int cmd_program(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_fpga_job(c, args[0], an::kFpgaUpdate);
}

int cmd_verify(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  return run_fpga_job(c, args[0], an::kFpgaVerify);
}

int cmd_engine(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  TMainForm& form = c.app.MainForm;
  if (!form.job.jtag_enabled) return fail(c, "the engine needs a programmer in JTAG programmer mode");
  form.run_engine_args(args);
  return job_status(c, "the engine job");
}

int cmd_remote_bitbang(CommandContext& c, const Args& args) {
  if (!have_programmer(c)) return kExitFailed;
  TMainForm& form = c.app.MainForm;
  if (!form.job.jtag_enabled) return fail(c, "remote-bitbang needs a programmer in JTAG programmer mode");
  ServerOptions options;
  std::string error;
  if (!parse_server_options(args, options, error)) return fail(c, error);
  const ServerOutcome outcome = run_remote_bitbang_server(form, c.console, options);
  if (outcome.stopped) return stopped(c);
  if (!outcome.failure.empty()) return fail(c, outcome.failure);
  c.console.flush_log();
  return kExitOk;
}

// ---- what writes ---------------------------------------------------------------------------

bool never(const Args&) { return false; }
bool always(const Args&) { return true; }

// The engine takes the last -a option (or /a, any case) as its action. One
// that only looks at the device does not write; neither does a run with
// no action, which ends as "Action not found".
bool engine_writes(const Args& args) {
  const std::string* action = nullptr;
  for (const std::string& arg : args)
    if (is_engine_option(arg) && arg.size() >= 2 && (arg[1] == 'a' || arg[1] == 'A')) action = &arg;
  if (!action) return false;
  return !engine::is_reading_action(engine::Engine::lookup_action(action->c_str() + 2));
}

}  // namespace

std::vector<std::string> input_files(const Command& command, const Args& args) {
  switch (command.input) {
    case Input::File:
      for (const std::string& arg : args)
        if (!is_spi_option(arg)) return {arg};
      return {};
    case Input::EngineArgs: {
      Args files;
      for (const std::string& arg : args)
        if (!is_engine_option(arg)) files.push_back(arg);
      return files;
    }
    case Input::None:
      break;
  }
  return {};
}

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"list", "list [--json]",
       "list the attached programmers: path, mode, VID:PID, USB serial number and version; as JSON with --json",
       no_args, cmd_list, Input::None, never},
      {"idcode", "idcode", "read the FPGA's JTAG IDCODE (\"Read JTAG ID Code\")", no_args, cmd_idcode, Input::None,
       never},
      {"led", "led on|off", "switch the programmer's blue LED on or off (Test menu)", led_args, cmd_led, Input::None,
       never},
      {"pin", "pin tms|tdi|tck 0|1 ...",
       "set JTAG pins, in order (Test menu); TMS and TDI go out with the next TCK or LED request",
       pin_args, cmd_pin, Input::None, never},
      {"spi-write", "spi-write FILE [--verify [--padding]]",
       "write an SPI image into the serial flash (\"Update SPI Flash\"); with --verify read it back and "
       "compare, as spi-verify does",
       spi_write_args, cmd_spi_write, Input::File, always},
      {"spi-read", "spi-read FILE [--offset N] [--length N]",
       "read the serial flash into FILE: N bytes (decimal or 0x hex) from the offset (default 0) on, by default "
       "to the end of the chip, whose size its JEDEC ID tells; FILE is written only when the whole read succeeded",
       spi_read_args, cmd_spi_read, Input::None, never},
      {"spi-verify", "spi-verify FILE [--padding]",
       "compare the serial flash with the bytes of FILE that spi-write writes (\"Verify SPI Flash\"); "
       "--padding also checks that the rest up to 0x1C0000 is erased; status 1 when a byte differs",
       spi_verify_args, cmd_spi_verify, Input::File, never},
      {"spi-id", "spi-id", "read the serial flash's identification (\"Read SPI ID Code\")", no_args,
       cmd_spi_id, Input::None, never},
      {"chip-serial", "chip-serial", "read the chip serial stored in the flash (\"Read Chip Serial (from flash)\")",
       no_args, cmd_chip_serial, Input::None, never},
      {"fw-update", "fw-update FILE",
       "update the programmer's firmware from a UPD file; the programmer must be in firmware update mode",
       one_file, cmd_fw_update, Input::File, always},
      {"program", "program FILE.dat", "update the FPGA from a DAT file (\"Update FPGA Code\")", one_file,
       cmd_program, Input::File, always},
      {"verify", "verify FILE.dat", "verify the FPGA against a DAT file (\"Verify FPGA Code\")", one_file,
       cmd_verify, Input::File, never},
      {"engine", "engine ARG...",
       "run the FPGA engine with these arguments as they stand: -a<action>, -p<port>, the DAT file as a relative "
       "path; 'engine -h' lists the actions",
       engine_args, cmd_engine, Input::EngineArgs, engine_writes},
      // Whoever connects can erase or program the FPGA through it.
      {"remote-bitbang", "remote-bitbang [--listen ADDR] [--port N]",
       "serve OpenOCD's remote_bitbang adapter: the programmer as its JTAG adapter, for one client (see below)",
       server_args, cmd_remote_bitbang, Input::None, always},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace updater::cli
