#pragma once
// A programmer link straight onto a simulated board (no window), with every
// request recorded and the reports collected, for byte-exact tests of the
// flash command layer.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/jtag_cable.h"
#include "link/programmer_link.h"
#include "sim/board.h"
#include "spiflash/flash_commands.h"
#include "support/recording_reporter.h"

namespace updater::testing {

// One TCK rising edge as the TAP saw it.
struct PinClock {
  bool tms;
  bool tdi;
};

// The clocks a list of requests makes: software pulses (18 02 low high) and
// hardware byte shifts (C1, C3: most significant bit first, TMS low).
inline std::vector<PinClock> clocks_of(const std::vector<std::vector<uint8_t>>& payloads) {
  std::vector<PinClock> out;
  auto shift = [&](uint8_t b) {
    for (int bit = 7; bit >= 0; --bit) out.push_back({false, ((b >> bit) & 1) != 0});
  };
  for (const auto& p : payloads) {
    if (p.size() < 4 || p[0] != 0x18) continue;
    if (p[1] == 2 && p[2] == 0xC1) {
      shift(p[3]);
    } else if (p[1] == 4 && p[2] == 0xC3) {
      for (int i = 3; i < 6; ++i) shift(p[i]);
    } else if (p[1] == 2 && (p[2] & 1) == 0 && (p[3] & 1) == 1) {
      out.push_back({(p[3] & 0x02) != 0, (p[3] & 0x10) != 0});
    }
  }
  return out;
}

inline std::string tms_string(const std::vector<PinClock>& clocks) {
  std::string s;
  for (const PinClock& c : clocks) s += c.tms ? '1' : '0';
  return s;
}

// TDI of `n` clocks from `first`, first clock in bit 0.
inline uint64_t tdi_value(const std::vector<PinClock>& clocks, std::size_t first, std::size_t n) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < n && first + i < clocks.size(); ++i)
    if (clocks[first + i].tdi) v |= uint64_t{1} << i;
  return v;
}

struct FlashRig {
  explicit FlashRig(const std::string& options = "") {
    auto made = sim::Board::create(options);
    if (!made) throw std::runtime_error(made.cause());
    board = std::move(*made);
    link.set_device(board->connection());
    link.set_trace([this](std::string_view line) {
      if (line.size() < 2 || line[0] != '>') return;
      std::vector<uint8_t> bytes;
      for (std::size_t i = 2; i + 1 < line.size(); i += 3)
        bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(line.substr(i, 2)), nullptr, 16)));
      bytes.erase(bytes.begin());  // report ID
      requests.push_back(std::move(bytes));
    });
    chip().on_transaction = [this](const sim::SerialFlashChip::Transaction& t) { transactions.push_back(t); };
  }

  sim::SerialFlashChip& chip() { return board->spi_flash().chip(); }
  // Requests (payloads, 63 bytes each) sent since `first`.
  std::vector<std::vector<uint8_t>> requests_from(std::size_t first) const {
    return {requests.begin() + static_cast<std::ptrdiff_t>(first), requests.end()};
  }

  std::unique_ptr<sim::Board> board;
  ProgrammerLink link;
  JtagCable cable{link};
  RecordingReporter reporter;
  std::vector<uint8_t> image = std::vector<uint8_t>(spi_map::kBufferSize, 0);
  FlashCommands commands{cable, reporter, image};
  std::vector<std::vector<uint8_t>> requests;
  std::vector<sim::SerialFlashChip::Transaction> transactions;
};

}  // namespace updater::testing
