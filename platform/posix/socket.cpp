/*
 * Thin wrappers giving the socket calls one form for their callers. Failures come back as the
 * system's own return values, and last_socket_error() has to be read before another call changes
 * errno; the predicates then sort that code.
 */
#include "platform/socket.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace updater::platform {

// Both flags are set as the socket is made, so no child started by another thread can inherit it
// in between.
SocketHandle open_stream_socket(int family) { return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

SocketHandle accept_connection(SocketHandle listener, sockaddr_storage& address, socklen_t& length, bool nonblocking) {
  return accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                 SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0));
}

void close_socket(SocketHandle socket) { ::close(socket); }

bool set_nonblocking(SocketHandle socket, bool nonblocking) {
  // The flags are read first so that changing one keeps the others.
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  return fcntl(socket, F_SETFL, nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

void reuse_listening_port(SocketHandle socket) {
  const int on = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

void send_without_delay(SocketHandle socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int poll_sockets(pollfd* sockets, std::size_t count, int timeout_milliseconds) {
  return poll(sockets, static_cast<nfds_t>(count), timeout_milliseconds);
}

long send_bytes(SocketHandle socket, const char* data, std::size_t size) {
  // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by default
  // ends the process.
  return send(socket, data, size, MSG_NOSIGNAL);
}

long receive_bytes(SocketHandle socket, void* buffer, std::size_t size) { return recv(socket, buffer, size, 0); }

int last_socket_error() { return errno; }
bool is_interrupted(int error) { return error == EINTR; }
// POSIX lets these two codes differ, so both are tested.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool is_aborted_connection(int error) { return error == ECONNABORTED; }
std::string socket_error_text(int error) { return std::strerror(error); }

}  // namespace updater::platform
