// The simulated bootloader. Replies: get version gives 1 and the bootloader
// version in payload[0..1]; the code space queries give the address
// big-endian in payload[0..1]; erase and write echo the command code in
// payload[0] and 1 in payload[1] when they changed the memory, 0 when they
// were refused (the host does not read these). Start code sends no reply: the
// board leaves the bus and comes back as a JTAG programmer.
#include "sim/bootloader.h"

#include <algorithm>

#include "platform/number.h"
#include "sim/board.h"
#include "sim/board_file.h"

namespace updater::sim {

namespace {

constexpr uint8_t kGetVersion = 0x11;
constexpr uint8_t kGetCodeStart = 0x18;
constexpr uint8_t kGetCodeEnd = 0x19;
constexpr uint8_t kErasePage = 0x22;
constexpr uint8_t kWriteBlock = 0x25;
constexpr uint8_t kStartCode = 0x30;

uint8_t take_byte(KeyValues& kv, const std::string& key, uint8_t fallback) {
  return static_cast<uint8_t>(kv.take_number_in(key, fallback, 0, 0xFF));
}

uint16_t take_address(KeyValues& kv, const std::string& key, uint16_t fallback) {
  return static_cast<uint16_t>(kv.take_number_in(key, fallback, 0, 0xFFFF));
}

}  // namespace

const char* Bootloader::options_help() {
  return "  code_start=0xNNNN      bootloader: code space start it reports (default 0x1000)\n"
         "  code_end=0xNNNN        bootloader: code space end it reports and the last address of\n"
         "                         the code memory (default 0x7FFF)\n"
         "  bl=N                   bootloader minor version, shown as 1.N (default 3)\n"
         "  fw_after=N             firmware version after start code (default: the fw= version)\n";
}

Bootloader::Bootloader(KeyValues& kv) {
  code_start_ = take_address(kv, "code_start", code_start_);
  code_end_ = take_address(kv, "code_end", code_end_);
  version_ = take_byte(kv, "bl", version_);
  if (auto text = kv.take("fw_after")) {
    if (const std::optional<uint64_t> v = platform::parse_number(*text, 0xFF))
      firmware_after_ = static_cast<uint8_t>(*v);
    else
      kv.note_problem("simulated board option fw_after=" + *text + ": expected a number up to 255");
  }
  if (code_start_ > code_end_) kv.note_problem("simulated board options: code_start lies after code_end");
  memory_.assign(std::size_t{code_end_} + 1, kErased);
}

Bootloader::~Bootloader() = default;

void Bootloader::handle(std::span<const uint8_t> request, std::array<uint8_t, 63>& reply, Board& board) {
  // payload[i] is request byte i+1; bytes the report does not carry read 0.
  const auto payload = [&](std::size_t i) -> uint8_t { return i + 1 < request.size() ? request[i + 1] : 0; };
  const uint32_t address = uint32_t{payload(1)} << 8 | payload(2);

  switch (payload(0)) {
    case kGetVersion:
      reply[1] = 1;
      reply[2] = version_;
      break;
    case kGetCodeStart:
      reply[1] = static_cast<uint8_t>(code_start_ >> 8);
      reply[2] = static_cast<uint8_t>(code_start_ & 0xFF);
      break;
    case kGetCodeEnd:
      reply[1] = static_cast<uint8_t>(code_end_ >> 8);
      reply[2] = static_cast<uint8_t>(code_end_ & 0xFF);
      break;
    case kErasePage:
      reply[1] = kErasePage;
      reply[2] = erase_page(address) ? 1 : 0;
      break;
    case kWriteBlock: {
      std::array<uint8_t, kBlockSize> data;
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = payload(3 + i);
      reply[1] = kWriteBlock;
      reply[2] = write_block(address, data) ? 1 : 0;
      break;
    }
    case kStartCode:
      start_code(board);
      break;
    default:
      break;  // unknown commands are answered with an empty reply
  }
}

bool Bootloader::writable(uint32_t address) const {
  return address >= kProtectedBytes && address >= code_start_ && address <= code_end_;
}

bool Bootloader::erase_page(uint32_t address) {
  const uint32_t first = address - address % kPageSize;
  bool any = false;
  for (uint32_t a = first; a < first + kPageSize; ++a) {
    if (!writable(a)) continue;
    memory_[a] = kErased;
    any = true;
  }
  if (any)
    ++pages_erased_;
  else
    ++refused_;
  return any;
}

// A block is taken when its address lies in the code space; bytes of it that
// run past the end of the code space are dropped.
bool Bootloader::write_block(uint32_t address, std::span<const uint8_t> data) {
  if (!writable(address)) {
    ++refused_;
    return false;
  }
  for (uint32_t i = 0; i < data.size() && writable(address + i); ++i) memory_[address + i] &= data[i];
  ++blocks_written_;
  return true;
}

void Bootloader::start_code(Board& board) {
  ++starts_;
  if (firmware_after_) board.set_firmware_version(*firmware_after_);
  board.reenumerate(ProgrammerMode::Jtag);
}

Status Bootloader::load(const std::filesystem::path& dir) {
  // A file shorter than the memory holds its low addresses; the rest stays
  // erased, as it was never written.
  const Result<std::vector<uint8_t>> data = read_board_file(dir / kFileName, memory_.size(), FileSize::AtMost);
  if (!data) return data.status();
  std::copy(data->begin(), data->end(), memory_.begin());
  return {};
}

void Bootloader::save(const std::filesystem::path& dir, BoardFileSet& files) const {
  files.add(dir / kFileName, memory_);
}

}  // namespace updater::sim
