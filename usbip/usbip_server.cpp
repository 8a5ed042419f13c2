#include "usbip/usbip_server.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace updater::usbip {

namespace {

constexpr int kPollMilliseconds = 100;
// How long the last answers may take to leave before a connection is
// closed anyway: a host that reads nothing more for this long is gone.
constexpr int kFlushPolls = 50;

std::string vid_pid(const VirtualProgrammer& device) {
  char text[16];
  std::snprintf(text, sizeof text, "%04x:%04x", device.vendor_id(), device.product_id());
  return text;
}

}  // namespace

struct UsbipServer::Peer {
  platform::Socket socket;
  std::string name;    // "127.0.0.1:40123", or where the local bus has it
  bool local = false;  // the device plugged into this machine
  std::vector<uint8_t> input;   // operations, before an import
  std::vector<uint8_t> output;  // their answers
  std::unique_ptr<UrbSession> urbs;  // once the device is imported
  bool closing = false;  // closed once the answers are sent
  bool gone = false;

  std::vector<uint8_t>& pending() { return urbs ? urbs->output() : output; }
};

UsbipServer::UsbipServer(sim::Board& board, UsbipServerHooks hooks)
    : board_(board), hooks_(std::move(hooks)), device_(std::make_unique<VirtualProgrammer>(board)) {}

UsbipServer::~UsbipServer() { unplug_local(); }

void UsbipServer::say(const std::string& line) const {
  if (hooks_.message) hooks_.message(line);
}

Status UsbipServer::listen(const std::string& address, uint16_t port) {
  if (Status opened = listener_.open(address, port); !opened) return opened;
  listening_ = true;
  return {};
}

Status UsbipServer::attach(LocalBus& bus) {
  bus_ = &bus;
  auto peer = std::make_unique<Peer>();
  if (Status plugged = bus.plug(device_->exported(), peer->socket); !plugged) return plugged;
  platform::set_nonblocking(peer->socket.fd(), true);
  peer->local = true;
  peer->name = bus.where();
  peer->urbs = std::make_unique<UrbSession>(*device_, device_->exported().devid());
  peers_.push_back(std::move(peer));
  return {};
}

ServerEnd UsbipServer::run() {
  while (!end_) {
    if (hooks_.stop_requested && hooks_.stop_requested()) {
      end_ = ServerEnd::Stopped;
      break;
    }
    std::vector<pollfd> fds;
    for (const auto& p : peers_)
      fds.push_back({p->socket.fd(),
                     static_cast<short>((p->closing ? 0 : POLLIN) | (p->pending().empty() ? 0 : POLLOUT)), 0});
    const bool accepting = listening_;
    if (accepting) fds.push_back({listener_.fd(), POLLIN, 0});
    const int ready = platform::poll_sockets(fds.data(), fds.size(), kPollMilliseconds);
    if (ready < 0) {
      if (platform::is_interrupted(platform::last_socket_error())) continue;
      failure_ = platform::call_failed("poll");
      end_ = ServerEnd::Failed;
      break;
    }
    const std::size_t polled = peers_.size();
    for (std::size_t i = 0; i < polled && !end_; ++i) {
      Peer& p = *peers_[i];
      if (p.gone) continue;
      if (!p.closing && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && !read_from(p)) continue;
      if (!p.pending().empty() && !send_to(p)) continue;
      if (p.urbs && p.urbs->device_left()) device_left(p);
      if (p.closing && p.pending().empty()) p.gone = true;
    }
    if (!end_ && accepting && (fds.back().revents & POLLIN)) accept_client();
    std::erase_if(peers_, [](const std::unique_ptr<Peer>& p) { return p->gone; });
  }
  unplug_local();
  peers_.clear();
  return *end_;
}

void UsbipServer::accept_client() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  platform::Socket client(platform::accept_connection(listener_.fd(), address, length, true));
  if (!client) return;  // gone again, or no descriptor left: the next poll tries again
  const std::string name = platform::endpoint_of(address, length);
  if (peers_.size() >= kMaxClients) {
    say("refused a connection from " + name + ": " + std::to_string(kMaxClients) + " clients are connected");
    return;
  }
  // Each answer goes out at once: the host waits for it.
  platform::send_without_delay(client.fd());
  auto peer = std::make_unique<Peer>();
  peer->socket = std::move(client);
  peer->name = name;
  peers_.push_back(std::move(peer));
}

// Reads what the peer sent and answers it; false once the peer is gone.
bool UsbipServer::read_from(Peer& p) {
  std::array<uint8_t, 64 * 1024> buffer;
  for (;;) {
    const long n = platform::receive_bytes(p.socket.fd(), buffer.data(), buffer.size());
    if (n < 0) {
      const int error = platform::last_socket_error();
      if (platform::is_interrupted(error)) continue;
      if (platform::would_block(error)) return true;
    }
    if (n <= 0) {
      p.gone = true;
      if (p.local) {
        say("the host dropped the device from " + p.name);
        end_ = ServerEnd::Detached;
      }
      return false;
    }
    const std::span<const uint8_t> bytes(buffer.data(), static_cast<std::size_t>(n));
    if (p.urbs) {
      p.urbs->receive(bytes);
      if (p.urbs->refused()) {
        say("closing the connection to " + p.name + ": it sent " + p.urbs->refusal());
        p.closing = true;
      }
      if (p.closing || p.urbs->device_left()) return true;
    } else {
      p.input.insert(p.input.end(), bytes.begin(), bytes.end());
      take_operation(p);
      if (p.closing) return true;
    }
  }
}

void UsbipServer::take_operation(Peer& p) {
  OperationRequest request;
  std::size_t consumed = 0;
  const Result<Parse> parsed = parse_operation(p.input, request, consumed);
  if (!parsed) {
    say("closing the connection to " + p.name + ": it sent " + parsed.cause());
    p.closing = true;
    return;
  }
  if (*parsed == Parse::NeedMore) return;
  p.input.erase(p.input.begin(), p.input.begin() + static_cast<std::ptrdiff_t>(consumed));
  const ExportedDevice exported = device_->exported();
  if (request.code == kOpRequestDeviceList) {
    append_device_list(p.output, {exported});
    p.closing = true;
    return;
  }
  const bool taken = std::any_of(peers_.begin(), peers_.end(), [](const auto& other) { return other->urbs != nullptr; });
  if (request.busid != exported.busid || taken) {
    append_import_reply(p.output, request.busid != exported.busid ? kOpNoDevice : kOpDeviceBusy, exported);
    say(p.name + " asked for " + request.busid + ": " +
        (request.busid != exported.busid ? "no such device, this server has " + exported.busid
                                         : "refused, another host has it"));
    p.closing = true;
    return;
  }
  append_import_reply(p.output, kOpOk, exported);
  say(p.name + " imported " + exported.busid + " (" + vid_pid(*device_) + ")");
  p.urbs = std::make_unique<UrbSession>(*device_, exported.devid());
  // The first commands may have come with the import.
  p.urbs->output() = std::move(p.output);
  p.output.clear();
  std::vector<uint8_t> rest = std::move(p.input);
  p.input.clear();
  if (!rest.empty()) p.urbs->receive(rest);
}

// Sends what the socket takes now; false once the peer is gone.
bool UsbipServer::send_to(Peer& p) {
  std::vector<uint8_t>& out = p.pending();
  while (!out.empty()) {
    const long n = platform::send_bytes(p.socket.fd(), reinterpret_cast<const char*>(out.data()), out.size());
    if (n > 0) {
      out.erase(out.begin(), out.begin() + n);
      continue;
    }
    const int error = n < 0 ? platform::last_socket_error() : 0;
    if (n < 0 && platform::is_interrupted(error)) continue;
    if (n < 0 && platform::would_block(error)) return true;
    p.gone = true;
    if (p.local) {
      say("the host dropped the device from " + p.name);
      end_ = ServerEnd::Detached;
    }
    return false;
  }
  return true;
}

// Sends everything pending, waiting for the socket to take it.
bool UsbipServer::flush(Peer& p) {
  for (int polls = 0; !p.pending().empty(); ++polls) {
    if (polls == kFlushPolls) return false;
    pollfd fd{p.socket.fd(), POLLOUT, 0};
    if (platform::poll_sockets(&fd, 1, kPollMilliseconds) < 0 &&
        !platform::is_interrupted(platform::last_socket_error()))
      return false;
    if (!send_to(p)) return false;
  }
  return true;
}

void UsbipServer::device_left(Peer& p) {
  flush(p);
  p.urbs.reset();
  p.gone = true;
  if (p.local) bus_->unplug(p.socket);
  if (!board_.plugged()) {
    say("the board left the bus");
    end_ = ServerEnd::Unplugged;
    return;
  }
  device_ = std::make_unique<VirtualProgrammer>(board_);
  say("the board left the bus and comes back as " + vid_pid(*device_) + " (" +
      board_.connection()->info().product + ")");
  if (!p.local) return;  // the client imports it again
  if (const Status attached = attach(*bus_); !attached) {
    failure_ = attached.cause();
    end_ = ServerEnd::Failed;
    return;
  }
  say("plugged into " + bus_->where());
}

void UsbipServer::unplug_local() {
  for (auto& p : peers_) {
    if (!p->local || p->gone) continue;
    flush(*p);
    bus_->unplug(p->socket);
    p->gone = true;
  }
}

}  // namespace updater::usbip
