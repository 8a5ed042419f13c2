#include "usbip/vhci_bus.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace updater::usbip {

namespace {

constexpr int kFreePort = 4;  // VDEV_ST_NULL
// A port just detached is free again once the kernel has shut its
// connection down, a moment later.
constexpr int kPortPolls = 100;
constexpr auto kPortPollInterval = std::chrono::milliseconds(20);
// The kernel reads the last answers of a device before it is detached.
constexpr int kDrainPolls = 100;
constexpr auto kDrainPollInterval = std::chrono::milliseconds(10);

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes `text` to a sysfs file in one write; fails with the reason.
Status write_sysfs(const std::filesystem::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    const int open_error = errno;
    std::string cause = path.string() + ": " + std::strerror(open_error);
    if (open_error == EACCES || open_error == EPERM) cause += " (--attach needs root)";
    return Status::failure(cause);
  }
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int write_error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size()))
    return Status::failure(path.string() + ": " + std::strerror(n < 0 ? write_error : EIO));
  return {};
}

}  // namespace

std::vector<VhciPort> parse_vhci_status(std::string_view text) {
  std::vector<VhciPort> ports;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    VhciPort p;
    if (!(fields >> p.hub >> p.port >> p.status)) continue;  // the heading, or no port
    if (p.hub != "hs" && p.hub != "ss") continue;
    ports.push_back(p);
  }
  return ports;
}

std::optional<int> free_vhci_port(const std::vector<VhciPort>& ports, uint32_t speed) {
  // Low, full and high speed devices go on the USB 2 hub's ports.
  constexpr uint32_t kSpeedSuper = 5;
  const std::string hub = speed < kSpeedSuper ? "hs" : "ss";
  for (const VhciPort& p : ports)
    if (p.hub == hub && p.status == kFreePort) return p.port;
  return std::nullopt;
}

Status VhciBus::present() const {
  if (std::filesystem::exists(controller_ / "attach")) return {};
  return Status::failure("vhci-hcd is not loaded (" + (controller_ / "attach").string() +
                         " does not exist); load it with 'modprobe vhci-hcd' as root");
}

std::vector<VhciPort> VhciBus::ports() const {
  // "status" lists the first controller's ports, "status.1" on the next ones'.
  std::vector<VhciPort> all = parse_vhci_status(read_file(controller_ / "status"));
  for (int i = 1; std::filesystem::exists(controller_ / ("status." + std::to_string(i))); ++i) {
    const auto more = parse_vhci_status(read_file(controller_ / ("status." + std::to_string(i))));
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

Status VhciBus::plug(const ExportedDevice& device, platform::Socket& served) {
  std::optional<int> port;
  for (int polls = 0; !(port = free_vhci_port(ports(), device.speed)); ++polls) {
    if (polls == kPortPolls)
      return Status::failure("vhci-hcd has no free port for a USB 2 device (see " + (controller_ / "status").string() +
                             ")");
    std::this_thread::sleep_for(kPortPollInterval);
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return Status::failure(std::string("socketpair: ") + std::strerror(errno));
  platform::Socket ours(fds[0]);
  platform::Socket kernels(fds[1]);
  const std::string line = std::to_string(*port) + " " + std::to_string(kernels.fd()) + " " +
                           std::to_string(device.devid()) + " " + std::to_string(device.speed);
  if (const Status written = write_sysfs(controller_ / "attach", line); !written)
    return Status::failure("cannot attach the device: " + written.cause());
  // The kernel holds its end now; this process's copy closes.
  port_ = *port;
  served = std::move(ours);
  return {};
}

void VhciBus::unplug(platform::Socket& served) {
  if (port_ < 0) return;
  // What was sent last (the answer to the start code, say) reaches the
  // host before the device goes: SIOCOUTQ counts what the kernel has not
  // read yet.
  for (int polls = 0; polls < kDrainPolls; ++polls) {
    int unread = 0;
    if (::ioctl(served.fd(), SIOCOUTQ, &unread) != 0 || unread == 0) break;
    std::this_thread::sleep_for(kDrainPollInterval);
  }
  // It fails when the host dropped the device first: then it is off already.
  static_cast<void>(write_sysfs(controller_ / "detach", std::to_string(port_)));
  port_ = -1;
}

std::string VhciBus::where() const { return "vhci-hcd port " + std::to_string(port_); }

}  // namespace updater::usbip
