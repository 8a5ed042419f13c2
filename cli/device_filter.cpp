/*
 * Wraps another HID backend and narrows it to one device by applying the same test, chosen, both
 * when listing and when opening, so a device left out of the list cannot be opened through the
 * filter either. programmer_paths skips that test and asks the wrapped backend directly.
 */
#include "cli/device_filter.h"

namespace updater::cli {

std::vector<platform::HidDeviceInfo> programmers_of(platform::HidBackend& backend) {
  std::vector<platform::HidDeviceInfo> found;
  for (platform::HidDeviceInfo& info : backend.enumerate())
    if (info.product_id == platform::kProductIdProgrammer || info.product_id == platform::kProductIdBootloader)
      found.push_back(std::move(info));
  return found;
}

bool DeviceFilter::chosen(const platform::HidDeviceInfo& info, const std::string& device) {
  // A serial number that is not reported is left out of the comparison, so an empty device string
  // does not pick out the devices without one.
  return info.path == device || (!info.serial_number.empty() && info.serial_number == device);
}

std::vector<platform::HidDeviceInfo> DeviceFilter::enumerate() {
  std::vector<platform::HidDeviceInfo> seen;
  for (platform::HidDeviceInfo& info : inner_.enumerate())
    if (chosen(info, device_)) seen.push_back(std::move(info));
  return seen;
}

Result<std::shared_ptr<platform::HidDevice>> DeviceFilter::open(const platform::HidDeviceInfo& info) {
  if (!chosen(info, device_)) return Status::failure("not the device chosen with --device");
  return inner_.open(info);
}

std::vector<std::string> DeviceFilter::programmer_paths() {
  std::vector<std::string> paths;
  for (const platform::HidDeviceInfo& info : programmers_of(inner_)) paths.push_back(info.path);
  return paths;
}

}  // namespace updater::cli
