/*
 * Builds a simulated programmer board from option text and plays its USB side. Board::create reads
 * the options, makes the parts, locks and loads the board folder and puts the board on the bus;
 * save writes the memories back if they changed. A host lists and opens boards through
 * SimHidBackend and gets a Connection, which passes each output report to handle_request. That
 * leaves its answer in reply_, where read_reply fetches it. Each plug makes a fresh Connection,
 * and one that was cut stays dead.
 */
#include "sim/board.h"

#include <fstream>

#include <chrono>
#include <sstream>
#include <thread>

#include "platform/file_path.h"

namespace updater::sim {

// One enumeration of the board on the bus. When the board leaves the bus the
// connection is cut and every transfer on it fails, as on a real unplug.
class Connection final : public platform::HidDevice {
 public:
  Connection(Board& board, platform::HidDeviceInfo info) : board_(&board), info_(std::move(info)) {}

  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return platform::kRequestSize; }
  bool set_output_report(std::span<const uint8_t> report) override {
    return board_ && board_->handle_request(report);
  }
  bool get_input_report(std::span<uint8_t> buffer) override {
    return board_ && board_->read_reply(buffer);
  }
  // A host may keep its shared pointer after the board has left the bus or been destroyed. With
  // the null pointer its later transfers return false and no longer reach the board.
  void cut() { board_ = nullptr; }

 private:
  // Not owned; null once the board has left the bus.
  Board* board_;
  platform::HidDeviceInfo info_;
};

namespace {

// The fault options count transfers from 1, the connection's version request
// being request 1; Faults counts them from 0.
Faults take_faults(KeyValues& kv) {
  // Values up to 2^62 still fit int64_t after the casts below.
  constexpr uint64_t kMax = uint64_t{1} << 62;
  Faults f;
  f.unplug_after_requests = static_cast<int64_t>(kv.take_number_in("unplug_after", 0, 1, kMax));
  // This one is compared with the number of requests made, not with an index, so it is not lowered
  // by one; only the 0 of an absent option turns into -1, never.
  if (f.unplug_after_requests == 0) f.unplug_after_requests = -1;
  // Option 3 becomes index 2, and the 0 of an absent option becomes -1, never. The next two work
  // the same way.
  f.fail_send_at = static_cast<int64_t>(kv.take_number_in("drop_request", 0, 1, kMax)) - 1;
  f.fail_fetch_at = static_cast<int64_t>(kv.take_number_in("drop_reply", 0, 1, kMax)) - 1;
  f.stall_from_request = static_cast<int64_t>(kv.take_number_in("stall_after", 0, 1, kMax)) - 1;
  return f;
}

}  // namespace

Result<std::unique_ptr<Board>> Board::create(const std::string& options, const BoardLockWait& wait) {
  Result<KeyValues> kv = KeyValues::parse(options);
  if (!kv) return kv.status();
  return create(*kv, wait);
}

std::filesystem::path Board::folder_of(const std::string& options) {
  Result<KeyValues> kv = KeyValues::parse(options);
  if (!kv) return {};
  const std::optional<std::string> folder = kv->take("board");
  return folder ? platform::file_path(*folder) : std::filesystem::path();
}

std::vector<std::string> Board::option_keys() {
  // Creating a board from no options asks for the keys on the way, and kv keeps the record.
  // Without board= no folder is made or locked.
  KeyValues kv;
  // Only the keys the parts ask for matter here, not the board.
  static_cast<void>(create(kv, {}));
  return kv.asked();
}

Result<std::unique_ptr<Board>> Board::create(KeyValues& kv, const BoardLockWait& wait) {
  std::unique_ptr<Board> board(new Board());

  // A bad value is only noted in kv, here and below, and reading goes on. The one check of
  // kv.status() after the parts are made turns the notes into a failure.
  if (auto mode = kv.take("mode")) {
    if (*mode == "jtag")
      board->mode_ = ProgrammerMode::Jtag;
    else if (*mode == "bootloader")
      board->mode_ = ProgrammerMode::Bootloader;
    else
      kv.note_problem("simulated board option mode=" + *mode + ": expected jtag or bootloader");
  }
  board->firmware_version_ = static_cast<uint8_t>(kv.take_number_in("fw", 4, 0, 0xFF));
  board->vendor_id_ = static_cast<uint16_t>(kv.take_number_in("vid", 0x04D8, 0, 0xFFFF));
  board->tap_.set_idcode(static_cast<uint32_t>(kv.take_number_in("idcode", 0x023261CF, 0, 0xFFFFFFFF)));
  if (auto dir = kv.take("board")) {
    // An empty folder name would put the board's files in the current folder.
    if (dir->empty()) kv.note_problem("simulated board option board= needs a folder");
    board->board_dir_ = platform::file_path(*dir);
  }
  if (auto policy = kv.take("board_lock")) {
    if (*policy == "wait" || *policy == "fail")
      board->lock_policy_ = *policy == "wait" ? BoardLockPolicy::Wait : BoardLockPolicy::Fail;
    else
      kv.note_problem("simulated board option board_lock=" + *policy + ": expected wait or fail");
  }
  if (auto serial = kv.take("usb_serial")) {
    if (serial->empty() || serial->size() > kMaxUsbSerialLength)
      kv.note_problem("simulated board option usb_serial=" + *serial + ": expected 1 to " +
                      std::to_string(kMaxUsbSerialLength) + " characters");
    board->usb_serial_ = *serial;
  }
  if (auto present = kv.take("present_file")) {
    if (present->empty()) kv.note_problem("simulated board option present_file= needs a file name");
    board->present_file_ = platform::file_path(*present);
  }
  board->faults_ = take_faults(kv);
  board->transfer_us_ = static_cast<uint32_t>(kv.take_number_in("transfer_us", 0, 0, 1000000));
  if (auto samples = kv.take("reply_samples")) {
    if (*samples == "all" || *samples == "first")
      board->every_sample_ = *samples == "all";
    else
      kv.note_problem("simulated board option reply_samples=" + *samples + ": expected all or first");
  }
  if (auto tdo = kv.take("tdo")) {
    if (*tdo == "low" || *tdo == "high")
      board->tdo_held_ = *tdo == "high";
    else
      kv.note_problem("simulated board option tdo=" + *tdo + ": expected low or high");
  }

  // The parts take their own keys from kv as they are built, so all three must exist before
  // leftover() is asked: a key that nobody took by then is reported as unknown.
  board->spi_flash_ = std::make_unique<SpiFlash>(kv);
  board->fpga_ = std::make_unique<FpgaCore>(kv);
  board->bootloader_ = std::make_unique<Bootloader>(kv);
  // Bad options end the creation here, before the board folder is made or locked.
  if (Status read = kv.status(); !read) return read;

  const auto unknown = kv.leftover();
  if (!unknown.empty()) return Status::failure("unknown simulated board option '" + unknown.front() + "' (see --help)");

  board->spi_flash_->attach(board->tap_);
  board->fpga_->attach(board->tap_);
  // Row numbers and lock bits depend on the part, known from the IDCODE now.
  if (Status options_fit = board->fpga_->check_part_options(); !options_fit) return options_fit;

  if (!board->board_dir_.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(board->board_dir_, ec);
    if (ec)
      return Status::failure("cannot create board folder " + platform::utf8_path(board->board_dir_) + ": " +
                             ec.message());
    // Before the load: a run that waits loads what the run before it saved.
    Result<std::unique_ptr<BoardLock>> lock = BoardLock::take(board->board_dir_, board->lock_policy_, wait);
    if (!lock) return lock.status();
    // The board owns the lock from here on, so a failed load below gives the folder free again
    // when the board is destroyed on return.
    board->folder_lock_ = std::move(*lock);
    Status loaded = board->spi_flash_->load(board->board_dir_);
    if (loaded) loaded = board->fpga_->load(board->board_dir_);
    if (loaded) loaded = board->bootloader_->load(board->board_dir_);
    if (!loaded) return loaded;
    // Taken before the stored options are applied. Taken after them, a serial= that differs from
    // the folder would look unchanged to save() and not be written.
    board->memories_at_start_ = board->memory_files();
  }
  // What the options say the board stores goes over what the folder holds;
  // where the two differ, the folder is to change, and the save writes it.
  board->spi_flash_->apply_stored_options();
  board->fpga_->apply_stored_options();
  // With a present file, the first look at it decides whether the board starts on the bus.
  if (board->present_file_.empty())
    board->plug();
  else
    board->follow_presence();
  return board;
}

std::string Board::options_help() {
  std::ostringstream out;
  // This text is kept by hand: a new key, default or limit in create() needs its line changed here
  // as well.
  out << "  mode=jtag|bootloader   programmer mode: JTAG programmer (product ID 0xBEEF, default)\n"
         "                         or firmware update (product ID 0xDEAD)\n"
         "  fw=N                   programmer firmware minor version, shown as 1.N (default 4)\n"
         "  vid=0xNNNN             USB vendor ID (default 0x04D8; any vendor ID is accepted)\n"
         "  idcode=0xXXXXXXXX      FPGA JTAG IDCODE (default 0x023261CF)\n"
         "  board=DIR              folder where the board keeps its memories between runs; it\n"
         "                         is written when what it holds changes: a run wrote them,\n"
         "                         or an option such as serial= or lock= differs from it\n"
         "  board_lock=wait|fail   a run holds its board folder from start to end; while\n"
         "                         another run holds it, wait for that run (default) or\n"
         "                         fail at once\n"
         "  usb_serial=TEXT        USB serial number the programmer reports (default: none)\n"
         "  unplug_after=N         the board leaves the bus after its Nth request (the\n"
         "                         version request at connection is request 1)\n"
         "  drop_request=N         the board's Nth request fails, once\n"
         "  drop_reply=N           the board's Nth reply fetch fails, once\n"
         "  stall_after=N          the board stops answering from its Nth request on: every\n"
         "                         transfer fails (over USB/IP it gets no answer, and the\n"
         "                         host's USB time-out ends it)\n"
         "  reply_samples=all|first\n"
         "                         pin-stream replies carry a sample for every pin byte\n"
         "                         (default) or only for the first, as some firmware does\n"
         "  tdo=low|high           TDO stays at this level whatever the FPGA does, as on a\n"
         "                         JTAG chain with no device (default: the FPGA drives it)\n"
         "  transfer_us=N          each request and reply fetch takes N microseconds of real\n"
         "                         time, as a USB control transfer does (default 0)\n"
         "  present_file=PATH      the board is on the bus only while PATH exists, under a new\n"
         "                         path each time it comes (a station's next board); a line\n"
         "                         usb_serial=TEXT in the file gives it that serial number\n";
  out << SpiFlash::options_help() << FpgaCore::options_help() << Bootloader::options_help();
  return out.str();
}

Board::~Board() {
  if (connection_) connection_->cut();
}

std::shared_ptr<platform::HidDevice> Board::connection() const { return connection_; }

void Board::plug() {
  if (connection_) return;
  platform::HidDeviceInfo info;
  // The count gives each plug its own path: sim:0.0 first, sim:0.1 after a replug.
  // SimHidBackend::open compares paths, so device info from before a replug does not open the new
  // connection.
  info.path = path_prefix_ + "." + std::to_string(enumerations_++);
  info.vendor_id = vendor_id_;
  info.product_id =
      mode_ == ProgrammerMode::Jtag ? platform::kProductIdProgrammer : platform::kProductIdBootloader;
  info.product = mode_ == ProgrammerMode::Jtag ? "Simulated JTAG programmer" : "Simulated programmer bootloader";
  info.serial_number = usb_serial_;
  connection_ = std::make_shared<Connection>(*this, info);
}

void Board::set_path_prefix(std::string prefix) {
  path_prefix_ = std::move(prefix);
  // A count of 1 means the board has only had its first plug, under the old prefix. It is plugged
  // again with the count back at 0, so it becomes sim:1.0 and not sim:1.1. In other cases the new
  // prefix waits for the next plug.
  if (connection_ && enumerations_ == 1) {
    unplug();
    enumerations_ = 0;
    plug();
  }
}

void Board::unplug() {
  if (!connection_) return;
  // The cut comes first: after reset() the board has no pointer left to a connection that a host
  // still holds.
  connection_->cut();
  connection_.reset();
}

void Board::follow_presence() {
  if (present_file_.empty()) return;
  std::error_code ec;
  // An error while looking counts as absent.
  const bool present = std::filesystem::exists(present_file_, ec);
  // Only a change since the last look acts. Listing the devices again leaves a plugged board's
  // path alone, and a board that unplug_after took off the bus stays off until its file has been
  // seen gone and then back.
  if (present && !present_seen_) {
    std::ifstream file(present_file_);
    std::string line;
    const std::string key = "usb_serial=";
    // Only the first line is read: usb_serial=A1 gives A1. With an empty or overlong text, or
    // another line, the number held before stays. This must come before plug(), which copies the
    // number into the device info.
    if (std::getline(file, line) && line.rfind(key, 0) == 0 && line.size() > key.size() &&
        line.size() - key.size() <= kMaxUsbSerialLength)
      usb_serial_ = line.substr(key.size());
    plug();
  } else if (!present && present_seen_) {
    unplug();
  }
  present_seen_ = present;
}

void Board::reenumerate(ProgrammerMode mode) {
  unplug();
  // Changed while off the bus, because plug() picks the product ID and name from the mode.
  mode_ = mode;
  plug();
}

// Serves both for the snapshot at the start and for the state at save(), so the two sets can be
// compared directly.
BoardFileSet Board::memory_files() const {
  BoardFileSet files;
  spi_flash_->save(board_dir_, files);
  fpga_->save(board_dir_, files);
  bootloader_->save(board_dir_, files);
  return files;
}

Status Board::save(const RenameFile& rename) const {
  if (board_dir_.empty()) return {};
  BoardFileSet files = memory_files();
  if (files == memories_at_start_) return {};
  return files.commit(rename);
}

void Board::take_transfer_time() const {
  // Both transfer calls come here first, so a transfer that fails takes its time too.
  if (transfer_us_) std::this_thread::sleep_for(std::chrono::microseconds(transfer_us_));
}

bool Board::handle_request(std::span<const uint8_t> report) {
  take_transfer_time();
  // Failed requests use up a number as well. With drop_request=2 index 1 fails, and a retry, being
  // index 2, goes through.
  const int64_t index = static_cast<int64_t>(requests_++);
  // Nothing clears silent_ again, so replugging does not bring the board back to answering.
  if (faults_.stall_from_request >= 0 && index >= faults_.stall_from_request) silent_ = true;
  if (silent_ || index == faults_.fail_send_at) return false;
  // The first byte is the report ID. A report refused here leaves the earlier reply in place.
  if (report.empty() || report[0] != platform::kRequestReportId) return false;

  // Cleared so that no byte of the last reply shows through where the handler writes nothing.
  reply_.fill(0);
  reply_[0] = platform::kReplyReportId;
  if (mode_ == ProgrammerMode::Jtag)
    run_firmware_request(*this, report, reply_);
  else
    bootloader_->handle(report, reply_, *this);

  // requests_ already counts this request, so unplug_after=3 acts once the third has been carried
  // out. A dropped request is counted but returns earlier; if the third was dropped, the fourth
  // unplugs the board, hence >= and not ==.
  if (faults_.unplug_after_requests >= 0 && static_cast<int64_t>(requests_) >= faults_.unplug_after_requests) {
    // Disarmed, or a board plugged in again would leave at its next request.
    faults_.unplug_after_requests = -1;
    // This cuts the connection the request came through. The request still returns true, and it is
    // the reply fetch after it that fails.
    unplug();
  }
  return true;
}

bool Board::read_reply(std::span<uint8_t> buffer) {
  take_transfer_time();
  const int64_t index = static_cast<int64_t>(replies_++);
  if (silent_ || index == faults_.fail_fetch_at) return false;
  // The caller puts the ID of the report it wants in the first byte before the call.
  if (buffer.empty() || buffer[0] != platform::kReplyReportId) return false;
  // A shorter buffer gets the start of the 63 bytes; a longer one keeps its own bytes after them.
  // The reply stays in reply_, so a second fetch gets the same one.
  const std::size_t n = std::min(buffer.size(), reply_.size());
  std::copy_n(reply_.begin(), n, buffer.begin());
  return true;
}

void SimHidBackend::add(Board& board) {
  // The number is the index the board is about to get, so the first is sim:0 and the second sim:1.
  // Only a pointer is kept: the board must outlive its use through this backend.
  board.set_path_prefix("sim:" + std::to_string(boards_.size()));
  boards_.push_back(&board);
}

std::vector<platform::HidDeviceInfo> SimHidBackend::enumerate() {
  std::vector<platform::HidDeviceInfo> out;
  for (Board* b : boards_) {
    // Looked at before the connection is asked for, so a board whose file has just appeared is
    // already in this list.
    b->follow_presence();
    if (auto c = b->connection()) out.push_back(c->info());
  }
  return out;
}

Result<std::shared_ptr<platform::HidDevice>> SimHidBackend::open(const platform::HidDeviceInfo& info) {
  // Does not look at the present files; it goes by the state the last enumeration or plug left.
  for (Board* b : boards_)
    if (auto c = b->connection(); c && c->info().path == info.path) return std::shared_ptr<platform::HidDevice>(c);
  return Status::failure("no such device");
}

}  // namespace updater::sim
