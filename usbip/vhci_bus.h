#pragma once
// This machine's USB through Linux's vhci-hcd (module vhci-hcd): a device
// is plugged into a free port by writing "PORT SOCKET DEVID SPEED" to the
// controller's sysfs file `attach`, with one end of a socket pair whose
// other end the server answers on; writing the port to `detach` takes it
// off again. So no usbip tool is needed. Both files are root's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "usbip/usbip_server.h"

namespace updater::usbip {

// One line of the controller's `status` files:
// "hs  0000 004 000 00000000 000000 0-0".
struct VhciPort {
  std::string hub;  // "hs" (USB 2: low, full and high speed) or "ss" (USB 3)
  int port = 0;
  int status = 0;  // 4: free
};

std::vector<VhciPort> parse_vhci_status(std::string_view text);
// The first free port for a device of `speed`; none when all are taken.
std::optional<int> free_vhci_port(const std::vector<VhciPort>& ports, uint32_t speed);

class VhciBus final : public LocalBus {
 public:
  static constexpr const char* kController = "/sys/devices/platform/vhci_hcd.0";

  explicit VhciBus(std::filesystem::path controller = kController) : controller_(std::move(controller)) {}

  // Whether vhci-hcd is loaded; fails with what to do.
  Status present() const;

  Status plug(const ExportedDevice& device, platform::Socket& served) override;
  void unplug(platform::Socket& served) override;
  std::string where() const override;

 private:
  std::vector<VhciPort> ports() const;

  std::filesystem::path controller_;
  int port_ = -1;
};

}  // namespace updater::usbip
