#pragma once
// Real programmers through hidapi (hidraw on Linux).

#include "platform/hid.h"

namespace updater::platform {

class HidapiBackend final : public HidBackend {
 public:
  HidapiBackend();
  ~HidapiBackend() override;  // ends the HID library
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;
  std::vector<HidDeviceInfo> enumerate() override;
  Result<std::shared_ptr<HidDevice>> open(const HidDeviceInfo& info) override;
};

// Output report length for `report_id` from a HID report descriptor (report
// ID byte included), or 0 when the descriptor declares no such report.
std::size_t output_report_length_from_descriptor(std::span<const uint8_t> descriptor, uint8_t report_id);

}  // namespace updater::platform
