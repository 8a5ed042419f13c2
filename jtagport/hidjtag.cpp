/*
 * Carries the engine's port calls to the JTAG cable and checks the texts a job holds. Writes
 * become TMS and TCK changes, reads become TDO samples, and calls that reach the cable return the
 * link's state.
 */
#include "jtagport/hidjtag.h"

#include <cstdio>

#include "jtagport/job_variables.h"

namespace updater {

using engine::GOOD;

bool set_job_text(JobText& field, std::string_view text) {
  // A text of 259 bytes fits; 260 would leave no room for the NUL, so the field stays untouched.
  if (text.size() >= field.size()) return false;
  field.fill(0);
  text.copy(field.data(), text.size());
  return true;
}

Status dat_path_fits(std::string_view path) {
  if (path.size() < kJobTextSize) return {};
  return Status::failure("the path of the DAT file is longer than " + std::to_string(kJobTextSize - 1) +
                         " bytes in UTF-8, all the FPGA job holds (it has " + std::to_string(path.size()) + ")");
}

uint32_t Hidjtag::Fs2Init() {
  cable_.discard();
  return status();
}

uint32_t Hidjtag::Fs2OpenPort(const char*, void**) { return GOOD; }
uint32_t Hidjtag::Fs2SetJtagEnable(void*, uint8_t) { return GOOD; }
uint32_t Hidjtag::Fs2GetJtagEnable(void*, uint8_t*) { return GOOD; }

uint32_t Hidjtag::Fs2AltWrite(void*, uint32_t, uint8_t v) {
  // Only changed pins act. A TDI change alone sends nothing: lv_data keeps it, and the next TCK
  // change passes it on.
  const uint8_t d = lv_data ^ v;
  if (d & engine::kPinTms) cable_.hold_tms(v & engine::kPinTms);
  if (d & engine::kPinTck) cable_.tck_edge(v & engine::kPinTms, v & engine::kPinTdi, v & engine::kPinTck);
  lv_data = v;
  return status();
}

// A read is TDO sampled with TCK low; the engine's read value carries TDO
// inverted in bit 7.
uint32_t Hidjtag::Fs2AltRead(void*, uint32_t, uint8_t* value) {
  cable_.sample_tdo(value, 0x00, engine::kReadTdoLow);
  cable_.sync();
  return status();
}

uint32_t Hidjtag::Fs2QueueRead(void*, uint32_t, uint8_t* value) {
  // In fast mode `value` is filled at a later sync, so it must stay valid until then.
  cable_.sample_tdo(value, 0x00, engine::kReadTdoLow);
  return status();
}

uint32_t Hidjtag::Fs2Sync(void*) {
  cable_.sync();
  return status();
}

uint32_t Hidjtag::Fs2UsbFlush(void*) {
  cable_.flush();  // the engine waits next
  return status();
}

uint32_t Hidjtag::Fs2ClosePort(void*) { return GOOD; }
uint32_t Hidjtag::Fs2Cleanup() { return GOOD; }

const char* Hidjtag::Fs2GetErrorText(uint32_t status) {
  // The next call overwrites this text.
  std::snprintf(error_text_.data(), error_text_.size(), "Error: %lu",
                static_cast<unsigned long>(status));
  return error_text_.data();
}

}  // namespace updater
