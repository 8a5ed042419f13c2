#pragma once
// The HID seam: one device, a source of devices, and the controller that keeps
// the list with present/taken flags and raises device-change events.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::platform {

inline constexpr std::size_t kRequestSize = 64;  // report ID + 63 payload bytes
inline constexpr std::size_t kReplySize = 63;    // report ID + 62 payload bytes
inline constexpr uint8_t kRequestReportId = 1;
inline constexpr uint8_t kReplyReportId = 2;

inline constexpr uint16_t kProductIdProgrammer = 0xBEEF;  // JTAG programmer mode
inline constexpr uint16_t kProductIdBootloader = 0xDEAD;  // firmware update mode

struct HidDeviceInfo {
  std::string path;  // identifies the device for as long as it stays plugged in
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  std::string product;  // product string, for listings only
  std::string serial_number;  // USB serial number (UTF-8); empty when the device reports none
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual const HidDeviceInfo& info() const = 0;
  // Output report length from the device's HID capabilities, report ID included.
  virtual std::size_t output_report_length() = 0;
  // HID SET_REPORT (Output); report[0] is the report ID.
  virtual bool set_output_report(std::span<const uint8_t> report) = 0;
  // HID GET_REPORT (Input); buffer[0] holds the wanted report ID on entry.
  virtual bool get_input_report(std::span<uint8_t> buffer) = 0;
};

// Where devices come from: hidapi for hardware, the simulator for tests.
class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> enumerate() = 0;
  // The device, opened; fails with the reason.
  virtual Result<std::shared_ptr<HidDevice>> open(const HidDeviceInfo& info) = 0;
};

struct HidEntry {
  HidDeviceInfo info;
  std::shared_ptr<HidDevice> device;  // set once opened
  std::string open_error;             // why opening failed, if it did
  bool present = true;
  bool taken = false;
};

// The device list. `refresh` compares the backend's devices with the list and
// raises `on_removal` per vanished device and one `on_device_change` when the
// list changed; the very first refresh always raises `on_device_change`.
class HidController {
 public:
  explicit HidController(HidBackend& backend) : backend_(backend) {}

  void refresh();
  // Takes the next present, untaken device (in list order). Null when there
  // is none. The entry stays taken for the rest of the run.
  HidEntry* check_out();
  // Opens a taken device; only the devices the program will talk to are
  // opened. Null on failure, with the reason in entry.open_error.
  std::shared_ptr<HidDevice> open(HidEntry& entry);

  const std::vector<std::unique_ptr<HidEntry>>& entries() const { return entries_; }

  std::function<void()> on_device_change;
  std::function<void(const HidEntry&)> on_removal;

 private:
  HidBackend& backend_;
  std::vector<std::unique_ptr<HidEntry>> entries_;
  bool first_refresh_ = true;
};

}  // namespace updater::platform
