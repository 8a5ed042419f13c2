#pragma once
// A listening TCP socket for the program's servers (remote-bitbang,
// usbip-programmer), and a socket that closes itself. Both listen on
// loopback unless given another address.

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "platform/socket.h"

namespace updater::platform {

inline constexpr const char* kLoopbackAddress = "127.0.0.1";

// True for an address a server can listen on: a numeric IPv4 or IPv6
// address, or "localhost".
bool is_listen_address(const std::string& text);

// "127.0.0.1:40123", "[::1]:3335": an address as a client would name it.
std::string endpoint_of(const sockaddr_storage& address, socklen_t length);

// The text of the last socket call's failure: "accept: Too many open files".
std::string call_failed(const char* call);

// A socket that closes itself.
class Socket {
 public:
  Socket() = default;
  explicit Socket(SocketHandle fd) : fd_(fd) {}
  ~Socket();
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  SocketHandle fd() const { return fd_; }
  explicit operator bool() const { return fd_ != kNoSocket; }
  SocketHandle release();

 private:
  SocketHandle fd_ = kNoSocket;
};

class TcpListener {
 public:
  // Binds `address` and `port` (0: any free port) and listens; fails with
  // the reason.
  Status open(const std::string& address, uint16_t port);
  // Where it listens, as a client would name it: "127.0.0.1:3335", "[::1]:3335".
  const std::string& endpoint() const { return endpoint_; }
  // False when clients on other machines can reach it.
  bool loopback_only() const { return loopback_; }
  SocketHandle fd() const { return socket_.fd(); }

 private:
  Socket socket_;
  std::string endpoint_;
  bool loopback_ = true;
};

}  // namespace updater::platform
