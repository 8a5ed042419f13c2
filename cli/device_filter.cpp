#include "cli/device_filter.h"

namespace updater::cli {

std::vector<platform::HidDeviceInfo> DeviceFilter::enumerate() {
  std::vector<platform::HidDeviceInfo> seen;
  for (platform::HidDeviceInfo& info : inner_.enumerate())
    if (info.path == path_) seen.push_back(std::move(info));
  return seen;
}

std::shared_ptr<platform::HidDevice> DeviceFilter::open(const platform::HidDeviceInfo& info,
                                                        std::string& error) {
  if (info.path != path_) {
    error = "not the device chosen with --device";
    return nullptr;
  }
  return inner_.open(info, error);
}

std::vector<std::string> DeviceFilter::programmer_paths() {
  std::vector<std::string> paths;
  for (const platform::HidDeviceInfo& info : inner_.enumerate())
    if (info.product_id == platform::kProductIdProgrammer || info.product_id == platform::kProductIdBootloader)
      paths.push_back(info.path);
  return paths;
}

}  // namespace updater::cli
