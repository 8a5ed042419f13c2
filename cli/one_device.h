#pragma once
// A backend that shows one device, opened already: a session on it never
// enumerates or opens through the HID library itself, so it may run on a
// thread of its own.

#include <memory>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace updater::cli {

class OneDevice final : public platform::HidBackend {
 public:
  OneDevice(platform::HidDeviceInfo info, std::shared_ptr<platform::HidDevice> device)
      : info_(std::move(info)), device_(std::move(device)) {}
  std::vector<platform::HidDeviceInfo> enumerate() override { return {info_}; }
  Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo&) override { return device_; }

 private:
  platform::HidDeviceInfo info_;
  std::shared_ptr<platform::HidDevice> device_;
};

}  // namespace updater::cli
