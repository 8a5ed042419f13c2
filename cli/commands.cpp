#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/action_names.h"
#include "app/mainform.h"
#include "cli/console.h"
#include "cli/device_list.h"
#include "cli/exit_codes.h"
#include "cli/file_pattern.h"
#include "cli/input_files.h"
#include "cli/file_report.h"
#include "cli/records_command.h"
#include "cli/remote_bitbang_server.h"
#include "engine/engine.h"
#include "jtagport/job_variables.h"
#include "platform/code_page.h"
#include "platform/file_path.h"
#include "platform/number.h"

namespace updater::cli {

namespace an = action_name;

namespace {

using Args = std::vector<std::string>;

// ---- argument checks ------------------------------------------------------------

Status no_args(const Args& args) {
  if (args.empty()) return {};
  return Status::failure("unexpected argument '" + args[0] + "'");
}

// One file that exists, as the open dialog would only hand over.
Status one_file(const Args& args) {
  if (args.size() != 1)
    return Status::failure(args.empty() ? "a file name is needed" : "unexpected argument '" + args[1] + "'");
  std::error_code ec;
  const std::filesystem::path file = platform::file_path(args[0]);
  if (std::filesystem::is_directory(file, ec)) return Status::failure(args[0] + " is a directory, not a file");
  if (!std::filesystem::is_regular_file(file, ec)) return Status::failure("no such file: " + args[0]);
  return {};
}

// ---- files of the wrong kind -------------------------------------------------------------

// Fails with a message naming what the file is, when its name says it is
// of one of the `wrong` kinds: "fw.upd is a programmer firmware update (UPD
// file), not a DAT file; it is for 'usb-updater fw-update'".
Status not_of_kind(const std::string& path, std::initializer_list<FileKind> wrong, const char* wanted) {
  const FileKind kind = kind_by_name(path);
  if (std::find(wrong.begin(), wrong.end(), kind) == wrong.end()) return {};
  const KindName name = name_of(kind);
  return Status::failure(path + " is " + name.what + ", not " + wanted + "; it is for 'usb-updater " + name.command +
                         "'");
}

// A path the FPGA job cannot take is refused here, before anything is
// connected, rather than by the job once the programmer is busy.
Status fits_the_job(const std::string& path) {
  if (const Status fits = dat_path_fits(path); !fits) return Status::failure(fits.cause() + ": " + path);
  return {};
}

Status files_args(const Args& args) {
  if (!args.empty()) return {};
  return Status::failure("a file name is needed");
}

Status dat_file(const Args& args) {
  if (Status file = one_file(args); !file) return file;
  if (Status kind = not_of_kind(args[0], {FileKind::Spi, FileKind::Upd}, "a DAT file"); !kind) return kind;
  return fits_the_job(args[0]);
}

Status upd_file(const Args& args) {
  if (Status file = one_file(args); !file) return file;
  return not_of_kind(args[0], {FileKind::Dat, FileKind::Spi}, "a firmware update (UPD file)");
}

// engine_main reads an argument that begins with '-' or '/' as an option;
// every other one is the DAT file.
bool is_engine_option(const std::string& arg) { return !arg.empty() && (arg[0] == '-' || arg[0] == '/'); }

// An argument beginning with '/' that names something on disk, or holds a
// further '/', is an absolute path that the engine would take for an option.
bool is_absolute_path(const std::string& arg) {
  std::error_code ec;
  return !arg.empty() && arg[0] == '/' &&
         (arg.find('/', 1) != std::string::npos || std::filesystem::exists(platform::file_path(arg), ec));
}

// A file the engine is to read: an argument that is no option, or an
// absolute path.
bool is_engine_file(const std::string& arg) { return !is_engine_option(arg) || is_absolute_path(arg); }

Status engine_args(const Args& args) {
  if (std::none_of(args.begin(), args.end(), is_engine_file))
    return Status::failure("a DAT file is needed (see 'usb-updater engine -h')");
  for (const std::string& arg : args) {
    if (!is_engine_file(arg)) continue;
    if (Status kind = not_of_kind(arg, {FileKind::Spi, FileKind::Upd}, "a DAT file"); !kind) return kind;
  }
  return {};
}

// The engine's arguments with each absolute path made relative to the
// current folder, which the engine reads as the file it is. Fails when the
// current folder is unknown.
Result<Args> engine_arguments(const Args& args) {
  Args out;
  for (const std::string& arg : args) {
    if (!is_absolute_path(arg)) {
      out.push_back(arg);
      continue;
    }
    out.push_back(engine::engine_file_argument(arg));
    if (out.back().empty())
      return Status::failure("cannot hand " + arg +
                             " to the engine, which reads an argument that begins with '/' as an option: "
                             "the current folder is unknown; give the DAT file as a relative path");
  }
  return out;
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
  bool raw = false;  // the file is a flash image, whatever its name or content says
};

constexpr const char* kSpiOptions[] = {"--offset", "--length", "--padding", "--verify", "--raw"};

bool is_spi_option(const std::string& arg) {
  return std::any_of(std::begin(kSpiOptions), std::end(kSpiOptions), [&](const char* name) {
    return arg == name || arg.rfind(std::string(name) + "=", 0) == 0;
  });
}

// The address of "--name=VALUE"; `given` is the value an earlier one gave.
Result<uint32_t> take_address(const std::string& arg, const char* name, const std::optional<uint32_t>& given) {
  const std::string text = arg.substr(std::string(name).size() + 1);
  if (given) return Status::failure(std::string(name) + " is given twice");
  std::optional<uint64_t> value = platform::parse_number(text);
  // Digits too many for 64 bits are still a number, only far too large.
  if (!value && platform::is_number_text(text)) value = UINT64_MAX;
  if (!value) return Status::failure(std::string(name) + " " + text + ": not a number (decimal, or hex with 0x)");
  if (*value > FlashActions::kAddressSpace)
    return Status::failure(std::string(name) + " " + text +
                           ": past the 16 MiB (0x1000000) that 3-byte flash addresses reach");
  return static_cast<uint32_t>(*value);
}

// The file and the options of `command`: `allowed` names the options it takes.
Result<SpiArgs> parse_spi_args(const Args& args, std::initializer_list<const char*> allowed) {
  SpiArgs out;
  Args files;
  for (const std::string& arg : args) {
    if (!is_spi_option(arg)) {
      files.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return name == a; }))
      return Status::failure("unexpected option " + name);
    if (name == "--offset" || name == "--length") {
      std::optional<uint32_t>& address = name == "--offset" ? out.offset : out.length;
      const Result<uint32_t> taken = take_address(arg, name == "--offset" ? "--offset" : "--length", address);
      if (!taken) return taken.status();
      address = *taken;
    }
    if (name == "--padding") out.padding = true;
    if (name == "--verify") out.verify = true;
    if (name == "--raw") out.raw = true;
  }
  if (files.size() != 1)
    return Status::failure(files.empty() ? "a file name is needed" : "unexpected argument '" + files[1] + "'");
  out.file = files[0];
  return out;
}

Status spi_read_args(const Args& args) {
  const Result<SpiArgs> parsed = parse_spi_args(args, {"--offset", "--length"});
  if (!parsed) return parsed.status();
  const SpiArgs& a = *parsed;
  if (a.file.empty()) return Status::failure("the file name is empty; name the file to read into");
  std::error_code ec;
  const std::filesystem::path file = platform::file_path(a.file);
  if (std::filesystem::is_directory(file, ec)) return Status::failure(a.file + " is a directory, not a file");
  // A folder named by a pattern is known only for each programmer.
  const std::filesystem::path folder = file.parent_path();
  if (!folder.empty() && !has_file_pattern(platform::utf8_path(folder)) && !std::filesystem::is_directory(folder, ec))
    return Status::failure("no such folder: " + platform::utf8_path(folder));
  if (a.length && *a.length == 0) return Status::failure("--length 0: nothing to read");
  const uint64_t offset = a.offset.value_or(0);
  if (offset >= FlashActions::kAddressSpace || (a.length && offset + *a.length > FlashActions::kAddressSpace))
    return Status::failure("--offset and --length reach past the 16 MiB (0x1000000) that 3-byte flash addresses reach");
  return {};
}

// An SPI image has no header: without --raw, a file named as a DAT file or
// a firmware update, or whose content is a DAT image, is taken for a
// mistake rather than written into (or compared with) the flash.
Status spi_image_file(const SpiArgs& a, const char* raw_does) {
  if (Status file = one_file({a.file}); !file) return file;
  if (a.raw) return {};
  const std::string raw = "; with --raw, " + std::string(raw_does) + " as it is";
  if (Status kind = not_of_kind(a.file, {FileKind::Dat, FileKind::Upd}, "an SPI flash image (SPI file)"); !kind)
    return Status::failure(kind.cause() + raw);
  if (holds_dat_image(a.file))
    return Status::failure(a.file +
                           " holds an FPGA update (a DAT image: its header and CRC check), not an SPI flash image; it "
                           "is for 'usb-updater program'" + raw);
  return {};
}

Status spi_verify_args(const Args& args) {
  const Result<SpiArgs> parsed = parse_spi_args(args, {"--padding", "--raw"});
  if (!parsed) return parsed.status();
  return spi_image_file(*parsed, "spi-verify compares the flash with it");
}

Status spi_write_args(const Args& args) {
  const Result<SpiArgs> parsed = parse_spi_args(args, {"--verify", "--padding", "--raw"});
  if (!parsed) return parsed.status();
  if (Status file = spi_image_file(*parsed, "spi-write writes it into the flash"); !file) return file;
  if (parsed->padding && !parsed->verify) return Status::failure("--padding goes with --verify");
  return {};
}

SpiArgs spi_args(const Args& args) {
  // Checked before the command runs.
  const Result<SpiArgs> parsed = parse_spi_args(args, {"--offset", "--length", "--padding", "--verify", "--raw"});
  return parsed ? *parsed : SpiArgs{};
}

Status led_args(const Args& args) {
  if (args.size() == 1 && (args[0] == "on" || args[0] == "off")) return {};
  return Status::failure("led takes 'on' or 'off'");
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

Status pin_args(const Args& args) {
  if (args.empty() || args.size() % 2 != 0)
    return Status::failure("pin takes pairs of a pin (tms, tdi or tck) and a level (0 or 1)");
  for (std::size_t i = 0; i < args.size(); i += 2)
    if (!pin_action(args[i], args[i + 1]))
      return Status::failure("'" + args[i] + " " + args[i + 1] + "' is not a pin (tms, tdi or tck) and a level (0 or 1)");
  return {};
}

Status server_args(const Args& args) { return parse_server_options(args).status(); }

// ---- running actions ------------------------------------------------------------------

// The command ends with `outcome`: the log's last line is final now and goes
// out first, as it tells the cause at length; the outcome line gives it in
// a few words.
int finish(CommandContext& c, Outcome outcome) {
  c.console.flush_log();
  c.outcome.outcome = std::move(outcome);
  return exit_status(c.outcome.outcome);
}

// The command cannot run on what was found.
int refuse(CommandContext& c, const std::string& why) { return finish(c, Outcome::refusal(c.command, why)); }

std::string current_path(const ProgrammerSession& session) {
  return session.hid_dev() ? session.hid_dev()->info().path : "";
}

// Whether the command can use the programmer; why not when it cannot.
Status programmer_ready(CommandContext& c) {
  const ProgrammerSession& session = c.app.MainForm.session();
  if (session.connections().empty()) {
    std::string message = "no programmer found";
    if (!c.missing_programmer_hint.empty()) message += "; " + c.missing_programmer_hint;
    return Status::failure(message);
  }
  // Its state is unknown: better to stop than to act on a version it never gave.
  if (!session.connection_answered())
    return Status::failure("the programmer did not answer at connection; plug it in again and retry");
  return {};
}

// ... for a command that needs JTAG programmer mode.
Status jtag_programmer_ready(CommandContext& c, const std::string& what) {
  if (Status ready = programmer_ready(c); !ready) return ready;
  const ProgrammerSession& session = c.app.MainForm.session();
  if (session.jtag_connected()) return {};
  std::string reason = what + " needs a programmer in JTAG programmer mode";
  if (session.dev_mode() == DevMode::FirmwareUpdate)
    reason += " (" + current_path(session) + " is in firmware update mode)";
  return Status::failure(reason);
}

// Runs one action as a click would.
int run_action(CommandContext& c, std::string_view name) { return finish(c, c.app.MainForm.execute(name)); }

int run_test_items(CommandContext& c, const std::vector<const char*>& names) {
  for (const char* name : names)
    if (int status = run_action(c, name); status != kExitOk) return status;
  return kExitOk;
}

// Runs a deferred engine job: the action sets the job word, the hidden
// form's timer tick runs the job.
int run_fpga_job(CommandContext& c, const std::string& dat_path, const char* action) {
  TMainForm& form = c.app.MainForm;
  form.fodAccept(dat_path, OpenFilter::Dat);
  if (const int status = run_action(c, action); status != kExitOk) return status;
  std::optional<Outcome> job = form.run_engine_job();  // what the timer's tick does
  if (!job) return refuse(c, "the FPGA job did not start");
  return finish(c, std::move(*job));
}

// ---- commands -----------------------------------------------------------------------------

int cmd_list(CommandContext& c, const Args&) {
  // Whatever the scan logged (a programmer that could not be opened) comes
  // before the listing.
  c.console.flush_log();
  const std::vector<Connection>& connections = c.app.MainForm.session().connections();
  if (c.json) c.console.output(device_list_json(connections));
  // Listing nothing is not a failure, unless --device asked for a
  // programmer that is not there: then the hint names what is.
  if (connections.empty() && !c.device_chosen) {
    if (!c.missing_programmer_hint.empty()) c.console.message("usb-updater: no programmer found; " + c.missing_programmer_hint);
    c.outcome.done = "no programmer found";
    return finish(c, Outcome{});
  }
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  if (!c.json)
    for (const std::string& line : device_list_lines(connections)) c.console.output(line);
  c.outcome.done = std::to_string(connections.size()) + (connections.size() == 1 ? " programmer found" : " programmers found");
  return finish(c, Outcome{});
}

int cmd_idcode(CommandContext& c, const Args&) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_action(c, an::kJtagReadId);
}

int cmd_led(CommandContext& c, const Args& args) {
  c.outcome.where = "at";  // "led on at sim:0.0" rather than "led on on sim:0.0"
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_test_items(c, {args[0] == "on" ? an::kBlueOn : an::kBlueOff});
}

int cmd_pin(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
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
  return std::min<uint64_t>(std::filesystem::file_size(platform::file_path(path), ec), spi_map::kProgramEnd);
}

int cmd_spi_write(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  const SpiArgs a = spi_args(args);
  c.app.MainForm.fodAccept(a.file, OpenFilter::Spi);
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
  c.outcome.done = done;
  return status;
}

int cmd_spi_verify(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  const SpiArgs a = spi_args(args);
  c.app.MainForm.fodAccept(a.file, OpenFilter::Spi);
  c.app.MainForm.spi_verify_padding = a.padding;
  c.outcome.done = std::to_string(verified_bytes(a.file, a.padding)) + " bytes verified";
  c.outcome.preposition = "on";
  return run_action(c, an::kSpiVerify);
}

int cmd_spi_read(CommandContext& c, const Args& args) {
  if (const Status ready = jtag_programmer_ready(c, "reading the SPI flash"); !ready) return refuse(c, ready.cause());
  const SpiArgs a = spi_args(args);
  Outcome outcome = c.app.MainForm.session().spi_read(a.file, a.offset.value_or(0), a.length);
  if (outcome.succeeded()) {
    c.outcome.done = std::to_string(c.app.MainForm.session().last_spi_read_bytes()) + " bytes read";
    c.outcome.preposition = "from";
  }
  return finish(c, std::move(outcome));
}

int cmd_spi_id(CommandContext& c, const Args&) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_action(c, an::kSpiId);
}

int cmd_chip_serial(CommandContext& c, const Args&) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_action(c, an::kChipSerial);
}

int cmd_fw_update(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  c.app.MainForm.fodAccept(args[0], OpenFilter::Upd);
  // The bootloader's own first 4096 bytes of the file are never sent.
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(platform::file_path(args[0]), ec);
  if (!ec && size > bootloader::kFirstWrittenAddress)
    c.outcome.done = std::to_string(size - bootloader::kFirstWrittenAddress) + " bytes written";
  return run_action(c, an::kFirmwareUpdate);
}

int cmd_program(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_fpga_job(c, args[0], an::kFpgaUpdate);
}

int cmd_verify(CommandContext& c, const Args& args) {
  if (const Status ready = programmer_ready(c); !ready) return refuse(c, ready.cause());
  return run_fpga_job(c, args[0], an::kFpgaVerify);
}

int cmd_engine(CommandContext& c, const Args& args) {
  if (const Status ready = jtag_programmer_ready(c, "the engine"); !ready) return refuse(c, ready.cause());
  const Result<Args> handed = engine_arguments(args);
  if (!handed) return refuse(c, handed.cause());
  return finish(c, c.app.MainForm.session().run_engine(*handed));
}

int cmd_remote_bitbang(CommandContext& c, const Args& args) {
  if (const Status ready = jtag_programmer_ready(c, "remote-bitbang"); !ready) return refuse(c, ready.cause());
  const Result<ServerOptions> options = parse_server_options(args);
  if (!options) return refuse(c, options.cause());
  return finish(c, run_remote_bitbang_server(c.app.MainForm.session(), c.console, *options));
}

}  // namespace

int exit_status(const Outcome& outcome) {
  switch (outcome.kind) {
    case OutcomeKind::Succeeded:
      return kExitOk;
    case OutcomeKind::Stopped:
      return kExitStopped;
    case OutcomeKind::Failed:
    case OutcomeKind::Refused:
      break;
  }
  return outcome.bad_request ? kExitUsage : kExitFailed;
}

std::string value_line(const Command& command, const std::string& value) {
  if (!command.reads) return {};
  const std::string_view reads = command.reads;
  const char* start = reads == "idcode" ? kIdcodeLine : reads == "spi_id" ? kSpiIdLine : kChipSerialLine;
  return start + value;
}

std::vector<std::string> input_files(const Command& command, const Args& args) {
  switch (command.input) {
    case Input::File:
      for (const std::string& arg : args)
        if (!is_spi_option(arg)) return {arg};
      return {};
    case Input::Files:
      return args;
    case Input::EngineArgs: {
      Args files;
      for (const std::string& arg : args)
        if (is_engine_file(arg)) files.push_back(arg);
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
       no_args, cmd_list, Input::None, Reach::EveryProgrammer},
      {"idcode", "idcode", "read the FPGA's JTAG IDCODE (\"Read JTAG ID Code\")", no_args, cmd_idcode, Input::None,
       Reach::OneProgrammer, true, "idcode"},
      {"led", "led on|off", "switch the programmer's blue LED on or off (Test menu)", led_args, cmd_led, Input::None},
      {"pin", "pin tms|tdi|tck 0|1 ...",
       "set JTAG pins, in order (Test menu); TMS and TDI go out with the next TCK or LED request",
       pin_args, cmd_pin, Input::None},
      {"spi-write", "spi-write FILE [--verify [--padding]] [--raw]",
       "write an SPI image into the serial flash (\"Update SPI Flash\"); with --verify read it back and "
       "compare, as spi-verify does; a file named .dat or .upd, or holding a DAT image, is refused unless "
       "--raw says it is a flash image all the same",
       spi_write_args, cmd_spi_write, Input::File, Reach::OneProgrammer, true},
      {"spi-read", "spi-read FILE [--offset N] [--length N]",
       "read the serial flash into FILE: N bytes (decimal or 0x hex) from the offset (default 0) on, by default "
       "to the end of the chip, whose size its JEDEC ID tells; FILE is written only when the whole read succeeded; "
       "in FILE, {serial}, {n} and {path} stand for the programmer's USB serial number, its number in the run "
       "and its path, so that several programmers each write their own file",
       spi_read_args, cmd_spi_read, Input::None, Reach::OneProgrammer, true},
      {"spi-verify", "spi-verify FILE [--padding] [--raw]",
       "compare the serial flash with the bytes of FILE that spi-write writes (\"Verify SPI Flash\"); "
       "--padding also checks that the rest up to 0x1C0000 is erased; status 1 when a byte differs; --raw as for "
       "spi-write",
       spi_verify_args, cmd_spi_verify, Input::File, Reach::OneProgrammer, true},
      {"spi-id", "spi-id", "read the serial flash's identification (\"Read SPI ID Code\")", no_args,
       cmd_spi_id, Input::None, Reach::OneProgrammer, true, "spi_id"},
      {"chip-serial", "chip-serial", "read the chip serial stored in the flash (\"Read Chip Serial (from flash)\")",
       no_args, cmd_chip_serial, Input::None, Reach::OneProgrammer, true, "chip_serial"},
      {"fw-update", "fw-update FILE",
       "update the programmer's firmware from a UPD file; the programmer must be in firmware update mode",
       upd_file, cmd_fw_update, Input::File, Reach::OneProgrammer, true},
      {"program", "program FILE.dat", "update the FPGA from a DAT file (\"Update FPGA Code\")", dat_file,
       cmd_program, Input::File, Reach::OneProgrammer, true},
      {"verify", "verify FILE.dat", "verify the FPGA against a DAT file (\"Verify FPGA Code\")", dat_file,
       cmd_verify, Input::File, Reach::OneProgrammer, true},
      {"engine", "engine ARG...",
       "run the FPGA engine with these arguments as they stand: -a<action>, -p<port>, the DAT file (an absolute "
       "path is handed on relative to the current folder); 'engine -h' lists the actions",
       engine_args, cmd_engine, Input::EngineArgs, Reach::OneProgrammer, true},
      // These run without a programmer, so they have no `run`.
      {"inspect", "inspect FILE...",
       "show what DAT, UPD and SPI files hold and whether they are sound, without a programmer: a DAT file's "
       "length, CRC, part, data and the engine actions it allows; a UPD file's size and whether it fits the "
       "default code space; what an SPI image programs and how much of it is erased; as JSON with --json; "
       "status 1 when a file is not sound",
       files_args, nullptr, Input::Files, Reach::NoProgrammer, false, nullptr, run_inspect},
      {"records", "records FILE|URL [--since TIME] [--serial S] [--outcome R]",
       "list the records of a records file or a records database (--record): time, host, programmer, USB serial, "
       "IDCODE, chip serial, result and steps, one line each; only those from TIME (UTC, 2025-05-01T12:30) on, "
       "of the USB or chip serial S, or of the result R (success, failed, stopped); with --json each record as "
       "it is kept",
       records_args, nullptr, Input::None, Reach::NoProgrammer, false, nullptr, run_records},
      // Whoever connects can erase or program the FPGA through it.
      {"remote-bitbang", "remote-bitbang [--listen ADDR] [--port N]",
       "serve OpenOCD's remote_bitbang adapter: the programmer as its JTAG adapter, for one client (see below)",
       server_args, cmd_remote_bitbang, Input::None},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

}  // namespace updater::cli
