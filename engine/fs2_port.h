#pragma once
// The engine's JTAG port: the ten operations of a parallel-port programming
// board, which the engine calls and the host implements. Statuses are 32-bit;
// GOOD (0) is success.

#include <cstdint>

namespace updater::engine {

inline constexpr uint32_t GOOD = 0;

// Engine pin value bits.
inline constexpr uint8_t kPinTck = 0x01;
inline constexpr uint8_t kPinTms = 0x02;
inline constexpr uint8_t kPinTdi = 0x40;
// Read value: bit 7 carries TDO inverted.
inline constexpr uint8_t kReadTdoLow = 0x80;

class Fs2Port {
 public:
  virtual ~Fs2Port() = default;
  virtual uint32_t Fs2Init() = 0;
  virtual uint32_t Fs2OpenPort(const char* port_name, void** handle) = 0;
  virtual uint32_t Fs2SetJtagEnable(void* handle, uint8_t on) = 0;
  virtual uint32_t Fs2GetJtagEnable(void* handle, uint8_t* on) = 0;
  virtual uint32_t Fs2AltWrite(void* handle, uint32_t selector, uint8_t value) = 0;
  virtual uint32_t Fs2AltRead(void* handle, uint32_t selector, uint8_t* value) = 0;
  virtual uint32_t Fs2UsbFlush(void* handle) = 0;
  virtual uint32_t Fs2ClosePort(void* handle) = 0;
  virtual uint32_t Fs2Cleanup() = 0;
  virtual const char* Fs2GetErrorText(uint32_t status) = 0;

  // Reads within a scan. Nothing the engine sends during a scan depends on a
  // bit it captured earlier in the same scan, so a port may queue these
  // reads and answer them all at the scan's end, in Fs2Sync. By default a
  // queued read is an Fs2AltRead, answered at once, and Fs2Sync has nothing
  // left to do.
  virtual uint32_t Fs2QueueRead(void* handle, uint32_t selector, uint8_t* value) {
    return Fs2AltRead(handle, selector, value);
  }
  virtual uint32_t Fs2Sync(void* /*handle*/) { return GOOD; }
};

}  // namespace updater::engine
