#pragma once
// Hidjtag: the engine's Fs2 JTAG port carried as batched pin bytes over the
// programmer link, and the engine's host hooks forwarded to the window.

#include <array>
#include <cstdint>

#include "engine/engine_host.h"
#include "engine/fs2_port.h"
#include "link/jtag_cable.h"
#include "platform/reporter.h"

namespace updater {

// Port operations that move pins answer GOOD while the link works, and
// kLinkFailed once a transfer of the current operation has failed, so the
// engine stops at the first lost request or reply instead of reading the
// missing answers as TDO low.
class Hidjtag final : public engine::Fs2Port {
 public:
  static constexpr uint32_t kLinkFailed = 1;

  explicit Hidjtag(JtagCable& cable) : cable_(cable) {}

  uint32_t Fs2Init() override;
  uint32_t Fs2OpenPort(const char* port_name, void** handle) override;
  uint32_t Fs2SetJtagEnable(void* handle, uint8_t on) override;
  uint32_t Fs2GetJtagEnable(void* handle, uint8_t* on) override;
  uint32_t Fs2AltWrite(void* handle, uint32_t selector, uint8_t value) override;
  uint32_t Fs2AltRead(void* handle, uint32_t selector, uint8_t* value) override;
  uint32_t Fs2UsbFlush(void* handle) override;
  uint32_t Fs2ClosePort(void* handle) override;
  uint32_t Fs2Cleanup() override;
  const char* Fs2GetErrorText(uint32_t status) override;
  // Standard mode: a queued read is read at once. Fast mode: its sample
  // point joins the batch and its value is stored at Fs2Sync.
  uint32_t Fs2QueueRead(void* handle, uint32_t selector, uint8_t* value) override;
  uint32_t Fs2Sync(void* handle) override;

  // The engine pin value of the previous write.
  uint8_t engine_pins() const { return lv_data; }
  const char* ErrorText() const { return error_text_.data(); }

 private:
  uint32_t status() const { return cable_.link().failed() ? kLinkFailed : engine::GOOD; }

  JtagCable& cable_;
  uint8_t lv_data = 0x7F;  // engine pin value of the previous write
  std::array<char, 256> error_text_{};
};

// The five host hooks, forwarded to the window's reporting operations, and
// the window's answer whether the job should stop.
class HidjtagHost final : public engine::EngineHost {
 public:
  explicit HidjtagHost(platform::Reporter& reporter) : reporter_(reporter) {}
  void myprint(const char* text) override { reporter_.printf(text); }
  void myprintl(const char* text) override { reporter_.printf_(text); }
  void myprogress(int32_t value) override { reporter_.progress_bar(value); }
  void myerror(int32_t code) override { reporter_.error(code); }
  void mystatus(const char* text) override { reporter_.status(text); }
  void myresult(const char* text) override { reporter_.result_status(text); }
  bool stop_requested() override { return reporter_.stop_requested(); }

 private:
  platform::Reporter& reporter_;
};

}  // namespace updater
