#include "jtagport/hidjtag.h"

#include <cstdio>

#include "jtagport/job_variables.h"

namespace updater {

using engine::GOOD;

bool set_job_text(JobText& field, std::string_view text) {
  if (text.size() >= field.size()) return false;
  field.fill(0);
  text.copy(field.data(), text.size());
  return true;
}

std::string dat_path_refusal(std::string_view path) {
  if (path.size() < kJobTextSize) return {};
  return "the path of the DAT file is longer than " + std::to_string(kJobTextSize - 1) +
         " bytes in UTF-8, all the FPGA job holds (it has " + std::to_string(path.size()) + ")";
}

uint32_t Hidjtag::Fs2Init() {
  link_.discard_pin_batch();
  pending_reads_.clear();
  return status();
}

uint32_t Hidjtag::Fs2OpenPort(const char*, void**) { return GOOD; }
uint32_t Hidjtag::Fs2SetJtagEnable(void*, uint8_t) { return GOOD; }
uint32_t Hidjtag::Fs2GetJtagEnable(void*, uint8_t*) { return GOOD; }

uint32_t Hidjtag::Fs2AltWrite(void*, uint32_t, uint8_t v) {
  const uint8_t d = lv_data ^ v;
  uint8_t& lastval = link_.lastval;
  if (d & engine::kPinTms)
    lastval = static_cast<uint8_t>((lastval & 0x3D) | (v & engine::kPinTms));
  if (d & engine::kPinTck) {
    lastval = static_cast<uint8_t>((lastval & 0x2C) | (v & engine::kPinTms) |
                                   ((v & engine::kPinTdi) >> 2));
    if (v & engine::kPinTck) {
      // A rising edge is two bytes: TCK low, then high, both with the new
      // TMS and TDI. In fast mode the link batches no TCK-low byte that is
      // already the last one there (a read's sample point).
      link_.queue_pin_byte(lastval);
      lastval |= 0x01;
      link_.queue_pin_byte(lastval);
    }
  }
  lv_data = v;
  return status();
}

void Hidjtag::queue_read(uint8_t* value) {
  uint8_t& lastval = link_.lastval;
  lastval &= 0x3E;
  link_.queue_pin_byte(lastval);
  // Standard mode sends the batch ahead of the read's own exchange. In fast
  // mode the read is a sample point on the TCK-low byte just batched: the
  // link batches the same byte only once.
  if (!link_.fast()) link_.flush_pin_batch();
  link_.sample_pin_byte(lastval);
  pending_reads_.push_back(value);
}

void Hidjtag::deliver_reads() {
  for (uint8_t* value : pending_reads_) {
    const uint8_t answer = link_.take_sample();
    if (value) *value = (answer & 1) ? 0x00 : engine::kReadTdoLow;
  }
  pending_reads_.clear();
}

uint32_t Hidjtag::Fs2AltRead(void*, uint32_t, uint8_t* value) {
  queue_read(value);
  link_.sync();
  deliver_reads();
  return status();
}

uint32_t Hidjtag::Fs2QueueRead(void*, uint32_t, uint8_t* value) {
  queue_read(value);
  if (!link_.fast()) deliver_reads();
  return status();
}

uint32_t Hidjtag::Fs2Sync(void*) {
  link_.sync();
  deliver_reads();
  return status();
}

uint32_t Hidjtag::Fs2UsbFlush(void*) {
  link_.flush_pin_batch();
  link_.sync();  // the engine waits next
  return status();
}

uint32_t Hidjtag::Fs2ClosePort(void*) { return GOOD; }
uint32_t Hidjtag::Fs2Cleanup() { return GOOD; }

const char* Hidjtag::Fs2GetErrorText(uint32_t status) {
  std::snprintf(error_text_.data(), error_text_.size(), "Error: %lu",
                static_cast<unsigned long>(status));
  return error_text_.data();
}

}  // namespace updater
