#include "platform/tcp_listener.h"

namespace updater::platform {

namespace {

bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

// The socket address for `text` (a numeric address or "localhost").
bool listen_address(const std::string& text, uint16_t port, sockaddr_storage& address, socklen_t& length) {
  address = {};
  const std::string host = text == "localhost" ? kLoopbackAddress : text;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof v4;
    return true;
  }
  address = {};
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    length = sizeof v6;
    return true;
  }
  return false;
}

}  // namespace

std::string call_failed(const char* call) { return std::string(call) + ": " + socket_error_text(last_socket_error()); }

std::string endpoint_of(const sockaddr_storage& address, socklen_t length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "unknown address";
  // Built by appending: GCC 12 at -O3 wrongly warns (-Wrestrict) of a
  // string that starts as a literal and has others added before it.
  std::string text;
  if (address.ss_family == AF_INET6) {
    text += '[';
    text += host;
    text += ']';
  } else {
    text += host;
  }
  text += ':';
  text += service;
  return text;
}

bool is_listen_address(const std::string& text) {
  sockaddr_storage address{};
  socklen_t length = 0;
  return listen_address(text, 0, address, length);
}

Socket::~Socket() {
  if (*this) close_socket(fd_);
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (*this) close_socket(fd_);
    fd_ = other.release();
  }
  return *this;
}

SocketHandle Socket::release() {
  const SocketHandle fd = fd_;
  fd_ = kNoSocket;
  return fd;
}

Status TcpListener::open(const std::string& address_text, uint16_t port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!listen_address(address_text, port, address, length))
    return Status::failure("'" + address_text + "' is not an IPv4 or IPv6 address");
  const std::string where = address_text + ":" + std::to_string(port);
  Socket s(open_stream_socket(address.ss_family));
  if (!s)
    return Status::failure("cannot listen on " + where + ": " + call_failed("socket"));
  // A server started again at once must not wait for the last run's
  // connection to time out.
  reuse_listening_port(s.fd());
  if (bind(s.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(s.fd(), 1) != 0)
    return Status::failure("cannot listen on " + where + ": " + socket_error_text(last_socket_error()));
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (getsockname(s.fd(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
    return Status::failure("cannot listen on " + where + ": " + call_failed("getsockname"));
  endpoint_ = endpoint_of(bound, bound_length);
  loopback_ = is_loopback(bound);
  socket_ = std::move(s);
  return {};
}

}  // namespace updater::platform
