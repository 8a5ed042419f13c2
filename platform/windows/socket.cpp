#include "platform/socket.h"

#include <climits>
#include <mutex>

#include "platform/windows/system_error.h"

namespace updater::platform {

namespace {

// Winsock is started once, the first time a socket is needed, and stays up
// until the program ends.
void start_winsock() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

int clamped(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

}  // namespace

SocketHandle open_stream_socket(int family) {
  start_winsock();
  const SocketHandle s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s != kNoSocket && !set_nonblocking(s, true)) {
    const int error = WSAGetLastError();
    closesocket(s);
    WSASetLastError(error);
    return kNoSocket;
  }
  return s;
}

SocketHandle accept_connection(SocketHandle listener, sockaddr_storage& address, socklen_t& length, bool nonblocking) {
  const SocketHandle s = accept(listener, reinterpret_cast<sockaddr*>(&address), &length);
  if (s == kNoSocket) return s;
  // An accepted socket takes the listener's non-blocking mode on Windows.
  set_nonblocking(s, nonblocking);
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return s;
}

void close_socket(SocketHandle socket) { closesocket(socket); }

bool set_nonblocking(SocketHandle socket, bool nonblocking) {
  u_long mode = nonblocking ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

void reuse_listening_port(SocketHandle socket) {
  // Windows lets a listener bind a port whose last connection still times
  // out; SO_REUSEADDR would let another program take a port in use, so the
  // port is claimed for this one alone instead.
  const BOOL on = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
}

void send_without_delay(SocketHandle socket) {
  const BOOL on = TRUE;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

int poll_sockets(pollfd* sockets, std::size_t count, int timeout_milliseconds) {
  return WSAPoll(sockets, static_cast<ULONG>(count), timeout_milliseconds);
}

long send_bytes(SocketHandle socket, const char* data, std::size_t size) {
  return send(socket, data, clamped(size), 0);
}

long receive_bytes(SocketHandle socket, void* buffer, std::size_t size) {
  return recv(socket, static_cast<char*>(buffer), clamped(size), 0);
}

int last_socket_error() { return WSAGetLastError(); }
bool is_interrupted(int error) { return error == WSAEINTR; }
bool would_block(int error) { return error == WSAEWOULDBLOCK; }
bool is_aborted_connection(int error) { return error == WSAECONNABORTED || error == WSAECONNRESET; }
std::string socket_error_text(int error) { return system_error_text(static_cast<unsigned long>(error)); }

}  // namespace updater::platform
