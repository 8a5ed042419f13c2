#pragma once
// The USB/IP server of one simulated board: it answers USB/IP clients on
// a TCP port (`usbip list -r`, `usbip attach -r`), and with a local bus it
// plugs the board into this machine's USB itself.
//
// - One host at a time imports the device; a second import is refused as
//   busy while the first holds it. A device list is answered any time.
// - The server listens on loopback unless given another address.
// - When the board leaves the bus (unplug_after=N) the host loses the
//   device, and the server ends. When it comes back in another mode (the
//   bootloader started the firmware), the host loses it too and it comes
//   back on the local bus at once, as real hardware does; a client over
//   TCP imports it again.
// - The sockets are polled with a short time-out, so a stop request
//   (Ctrl-C) is seen while nothing happens.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tcp_listener.h"
#include "sim/board.h"
#include "usbip/urb_session.h"
#include "usbip/virtual_programmer.h"

namespace updater::usbip {

// Where the device plugs into this machine (--attach): vhci-hcd on Linux,
// a stand-in in tests.
class LocalBus {
 public:
  virtual ~LocalBus() = default;
  // Plugs `device` in; `served` gets the socket on which the host's URB
  // commands come. Fails with a message.
  virtual Status plug(const ExportedDevice& device, platform::Socket& served) = 0;
  // Takes the device off the bus once the host has read everything sent
  // on `served`; the host then drops the connection.
  virtual void unplug(platform::Socket& served) = 0;
  // Where the device is plugged in, for messages: "vhci-hcd port 0".
  virtual std::string where() const = 0;
};

struct UsbipServerHooks {
  std::function<bool()> stop_requested;
  std::function<void(const std::string& line)> message;
};

enum class ServerEnd {
  Stopped,    // a stop was requested
  Unplugged,  // the board left the bus for good
  Detached,   // the local host dropped the device
  Failed,     // a socket call or the local bus failed; see failure()
};

class UsbipServer {
 public:
  // Clients connected at once; more are turned away.
  static constexpr std::size_t kMaxClients = 8;

  UsbipServer(sim::Board& board, UsbipServerHooks hooks);
  ~UsbipServer();
  UsbipServer(const UsbipServer&) = delete;
  UsbipServer& operator=(const UsbipServer&) = delete;

  // Listens for USB/IP clients; fails with a message.
  Status listen(const std::string& address, uint16_t port);
  const platform::TcpListener& listener() const { return listener_; }
  // Plugs the device into `bus`, which must outlive the server.
  Status attach(LocalBus& bus);

  // Serves until a stop, the board leaving the bus for good, the local
  // host dropping the device, or a failure. Leaves the device unplugged.
  ServerEnd run();
  const std::string& failure() const { return failure_; }
  // The device as clients see it now.
  const VirtualProgrammer& device() const { return *device_; }

 private:
  struct Peer;

  void accept_client();
  bool read_from(Peer& peer);
  void take_operation(Peer& peer);
  bool send_to(Peer& peer);
  bool flush(Peer& peer);
  void device_left(Peer& peer);
  void unplug_local();
  void say(const std::string& line) const;

  sim::Board& board_;
  UsbipServerHooks hooks_;
  platform::TcpListener listener_;
  bool listening_ = false;
  LocalBus* bus_ = nullptr;
  std::unique_ptr<VirtualProgrammer> device_;
  std::vector<std::unique_ptr<Peer>> peers_;
  std::optional<ServerEnd> end_;
  std::string failure_;
};

}  // namespace updater::usbip
