#include "fwupdate_rig.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace updater::testing {

void RecordingClock::sleep_ms(uint32_t ms) {
  slept_ms_ += ms;
  events_.push_back("sleep " + std::to_string(ms));
}

std::vector<uint8_t> code_image(std::size_t size) {
  std::vector<uint8_t> bytes(size);
  // Neighbours differ by 7 or 8 modulo 254, and values stay within 0 to 253. The i / 254 term
  // shifts each run of 254: byte 0 is 0, byte 254 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 254) % 254);
  return bytes;
}

BootloaderBench::BootloaderBench(const std::string& options) {
  auto made = sim::Board::create("mode=bootloader" + (options.empty() ? "" : "," + options));
  if (!made) throw std::runtime_error(made.cause());
  board = std::move(*made);
  link.set_device(board->connection());
  link.set_trace([this](std::string_view line) { events.emplace_back(line); });
}

std::vector<std::string> BootloaderBench::requests(uint8_t command) const {
  // Sent or failed: "> 01 CC ..." or ">! 01 CC ...".
  char tail[16];
  std::snprintf(tail, sizeof tail, " 01 %02X ", command);
  std::vector<std::string> out;
  // The command text starts at index 1 after ">" and at index 2 after ">!".
  for (const auto& e : events)
    if (e.size() > 2 && e[0] == '>' && e.compare(e[1] == '!' ? 2 : 1, std::strlen(tail), tail) == 0) out.push_back(e);
  return out;
}

int BootloaderBench::find(std::string_view text) const {
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i] == text) return static_cast<int>(i);
  return -1;
}

std::string request_line(const std::vector<uint8_t>& payload) {
  Request request{};
  request[0] = 1;
  // The payload may hold at most 63 bytes, as the copy checks no bound.
  std::copy(payload.begin(), payload.end(), request.begin() + 1);
  return format_trace_line(true, true, request);
}

}  // namespace updater::testing
