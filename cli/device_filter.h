#pragma once
// --device PATH: a backend that shows only the device at one path.

#include <string>

#include "platform/hid.h"

namespace updater::cli {

class DeviceFilter final : public platform::HidBackend {
 public:
  DeviceFilter(platform::HidBackend& inner, std::string path) : inner_(inner), path_(std::move(path)) {}

  std::vector<platform::HidDeviceInfo> enumerate() override;
  std::shared_ptr<platform::HidDevice> open(const platform::HidDeviceInfo& info, std::string& error) override;

  // The paths of every programmer the wrapped backend sees, for a message
  // that says what is there instead.
  std::vector<std::string> programmer_paths();

 private:
  platform::HidBackend& inner_;
  std::string path_;
};

}  // namespace updater::cli
