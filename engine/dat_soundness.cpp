// A DAT file looked at without a device: the checks every job runs on the
// image before its first JTAG clock, and the check each action makes of the
// data it needs, run by an engine whose port is never used.

#include <algorithm>
#include <limits>
#include <string_view>
#include <string>

#include "engine/engine.h"

namespace updater::engine {

namespace {

constexpr uint32_t kTableOffsetField = 24;
constexpr uint32_t kLengthField = 25;

constexpr uint32_t kEntrySize = 9;

uint32_t le(std::span<const uint8_t> bytes, uint32_t offset, uint32_t count) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < count && offset + i < bytes.size(); ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
  return value;
}

// A port that is never asked: inspection sends nothing.
class NoPort final : public Fs2Port {
 public:
  uint32_t Fs2Init() override { return GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t* on) override {
    *on = 0;
    return GOOD;
  }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t) override { return GOOD; }
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* value) override {
    *value = 0;
    return GOOD;
  }
  uint32_t Fs2UsbFlush(void*) override { return GOOD; }
  uint32_t Fs2ClosePort(void*) override { return GOOD; }
  uint32_t Fs2Cleanup() override { return GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return ""; }
};

// Keeps what the checks print: the reason a file is refused.
class TextHost final : public EngineHost {
 public:
  void myprint(const char* text) override { text_ += text; }
  void myprintl(const char* text) override { text_ += text; }
  void myprogress(int32_t) override {}
  void myerror(int32_t) override {}
  void mystatus(const char*) override {}
  // The printed text on one line, without its line breaks, the "Error: "
  // and "data file is damaged: " the log lines start with and their full
  // stop.
  std::string take() {
    std::string line;
    for (const char c : text_) {
      if (c == '\r') continue;
      if (c == '\n') {
        if (!line.empty() && line.back() != ' ') line += ' ';
        continue;
      }
      line += c;
    }
    text_.clear();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    for (const std::string_view lead : {"Error: ", "data file is damaged: "})
      if (line.rfind(lead, 0) == 0) line.erase(0, lead.size());
    if (line.ends_with('.') && !line.ends_with("..")) line.pop_back();
    return line;
  }

 private:
  std::string text_;
};

std::string hex8(uint32_t value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return text;
}

}  // namespace

bool DatInspection::has_block(uint8_t id) const { return std::find(blocks.begin(), blocks.end(), id) != blocks.end(); }

DatInspection inspect_dat(std::span<const uint8_t> image) {
  NoPort port;
  TextHost host;
  platform::VirtualClock clock;
  Engine engine(port, host, clock);
  DatInspection out;
  engine.inspect_image(image, out, [&host] { return host.take(); });
  return out;
}

void Engine::inspect_image(std::span<const uint8_t> image, DatInspection& out,
                           const std::function<std::string()>& printed) {
  out = DatInspection{};
  out.size = image.size();
  if (image.size() > std::numeric_limits<uint32_t>::max()) {
    out.problem = "the file holds " + std::to_string(image.size()) + " bytes, more than a DAT image can";
    out.damaged = true;
    return;
  }
  clear_job_state();
  attach_image(image.data(), static_cast<uint32_t>(image.size()));
  out.length = le(image, kLengthField, 4);
  out.idcode = le(image, kDatIdcodeOffset, 4);
  if (out.length >= 2 && out.length <= image.size()) {
    out.crc_checked = true;
    out.crc_computed = crc16(image.data(), out.length - 2);
    out.crc_stored = static_cast<uint16_t>(le(image, out.length - 2, 2));
  }

  // The checks a job runs first, in its order; the first that refuses tells why.
  if (check_dat_bounds()) check_dat_crc();
  if (!s.error_code) {
    check_dat_version();
    out.newer_format = s.error_code == kErrorDatVersion;
  }
  if (s.error_code) {
    out.problem = printed();
    out.damaged = s.error_code == kErrorDatImage;
    release_image();
    return;
  }
  read_support_flags();
  out.support_flags = static_cast<uint16_t>(s.support_flags);
  const uint32_t table = image[kTableOffsetField];
  for (uint32_t k = 0, count = image[table - 1]; k < count; ++k) {
    const uint32_t entry = table + kEntrySize * k;
    const uint8_t id = image[entry];
    if (le(image, entry + 1, 4) != 0 && !out.has_block(id)) out.blocks.push_back(id);
  }

  // A device that answers the file's own IDCODE is the part it is for.
  out.part = find_device(out.idcode);
  if (!out.part) {
    out.problem = "its IDCODE " + hex8(out.idcode) + " is of no part the engine knows (error 6 on every device)";
    release_image();
    return;
  }
  s.device_idcode = out.idcode & out.part->mask;
  s.device_revision = static_cast<uint8_t>(out.idcode >> 28);
  s.row_count = out.part->row_count;
  s.block_count = out.part->block_count;
  s.bsr_length = out.part->bsr_length;
  s.family_flags = out.part->family;

  // Each action's own check of the data it needs, as the job makes it
  // before it erases anything.
  for (uint8_t code = 1; code <= action_names().size(); ++code) {
    if (!action_has_routine(code, s.support_flags)) continue;
    s.error_code = 0;
    if (code == kActionProgram && !program_data_present(true)) {
      out.problem = printed();
      out.damaged = true;
      continue;
    }
    if (code == kActionVerify && !program_data_present(false)) {
      if (out.problem.empty()) out.problem = printed();
      out.damaged = true;
      continue;
    }
    out.actions.push_back(code);
  }
  s.error_code = 0;
  release_image();
}

}  // namespace updater::engine
