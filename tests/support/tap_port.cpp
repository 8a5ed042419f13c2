/*
 * Turns the engine's pin writes into TAP clock edges, and joins recorded prints into log text.
 */
#include "support/tap_port.h"

namespace updater::testing {

uint32_t TapPort::Fs2AltWrite(void*, uint32_t, uint8_t v) {
  ++writes;
  const bool tck = v & engine::kPinTck;
  // Only a change of TCK makes an edge; repeating a level does nothing.
  if (tck && !tck_) tap_.rising_edge(v & engine::kPinTms, v & engine::kPinTdi);
  if (!tck && tck_) tap_.falling_edge();
  tck_ = tck;
  return engine::GOOD;
}

uint32_t TapPort::Fs2AltRead(void*, uint32_t, uint8_t* v) {
  ++reads;
  // The pin reads inverted: the flag is set when TDO is low.
  if (v) *v = tap_.tdo() ? 0x00 : engine::kReadTdoLow;
  return engine::GOOD;
}

std::string RecordingHost::text() const {
  std::string out;
  for (const std::string& e : events) {
    if (e.rfind("print:", 0) == 0) {
      if (!out.empty()) out += "\n";
      out += e.substr(6);
    } else {
      // Skips the 7 characters of "printl:", continuing the current line.
      out += e.substr(7);
    }
  }
  return out;
}

void EngineOnTap::load_image(std::vector<uint8_t> bytes) {
  image = std::move(bytes);
  // The engine holds a raw pointer into the image, so it is set after the move.
  engine.s.dat_image = image.data();
  engine.s.dat_size = static_cast<uint32_t>(image.size());
}

}  // namespace updater::testing
