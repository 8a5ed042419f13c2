#pragma once
// --device PATH or --device SERIAL: a backend that shows only the device at
// one path, or the one that reports one USB serial number.

#include <string>
#include <vector>

#include "platform/hid.h"

namespace updater::cli {

// The programmers (either product ID) among the devices a backend sees.
std::vector<platform::HidDeviceInfo> programmers_of(platform::HidBackend& backend);

class DeviceFilter final : public platform::HidBackend {
 public:
  DeviceFilter(platform::HidBackend& inner, std::string device) : inner_(inner), device_(std::move(device)) {}

  std::vector<platform::HidDeviceInfo> enumerate() override;
  Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo& info) override;

  // The paths of every programmer the wrapped backend sees, for a message
  // that says what is there instead.
  std::vector<std::string> programmer_paths();

  // The chosen device: its path or its serial number.
  static bool chosen(const platform::HidDeviceInfo& info, const std::string& device);

 private:
  platform::HidBackend& inner_;
  std::string device_;
};

}  // namespace updater::cli
