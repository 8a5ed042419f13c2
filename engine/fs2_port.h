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
  // Brings the port up: an empty pin batch.
  virtual uint32_t Fs2Init() = 0;
  // Opens the port named `port_name`; may set the handle the engine passes on.
  virtual uint32_t Fs2OpenPort(const char* port_name, void** handle) = 0;
  // Switches the JTAG pins on or off, and tells which they are.
  virtual uint32_t Fs2SetJtagEnable(void* handle, uint8_t on) = 0;
  virtual uint32_t Fs2GetJtagEnable(void* handle, uint8_t* on) = 0;
  // Writes an engine pin value (kPinTck, kPinTms, kPinTdi); selector 0.
  virtual uint32_t Fs2AltWrite(void* handle, uint32_t selector, uint8_t value) = 0;
  // Reads TDO into `value` (kReadTdoLow when low); selector 1.
  virtual uint32_t Fs2AltRead(void* handle, uint32_t selector, uint8_t* value) = 0;
  // Sends what the port holds back; the engine calls it before every wait.
  virtual uint32_t Fs2UsbFlush(void* handle) = 0;
  // Closes the port and cleans up after it.
  virtual uint32_t Fs2ClosePort(void* handle) = 0;
  virtual uint32_t Fs2Cleanup() = 0;
  // "Error: " and `status` in decimal, in a buffer of the port's.
  virtual const char* Fs2GetErrorText(uint32_t status) = 0;

  // Reads within a scan. Nothing the engine sends during a scan depends on a
  // bit it captured earlier in the same scan, so a port may queue these
  // reads and answer them all at the scan's end, in Fs2Sync. By default a
  // queued read is an Fs2AltRead, answered at once, and Fs2Sync has nothing
  // left to do.
  // A read within a scan; the port may answer it at Fs2Sync.
  virtual uint32_t Fs2QueueRead(void* handle, uint32_t selector, uint8_t* value) {
    return Fs2AltRead(handle, selector, value);
  }
  // Answers every read queued so far.
  virtual uint32_t Fs2Sync(void* /*handle*/) { return GOOD; }
};

}  // namespace updater::engine
