#pragma once
// The socket calls of the remote-bitbang server, alike on Linux (BSD
// sockets) and Windows (Winsock): the handle type, the calls whose form
// differs, and the error of the last call. The address calls (inet_pton,
// getnameinfo, bind, listen, ...) and their types come with this header
// and are the same on both.

#include <cstddef>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace updater::platform {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// A TCP socket of `family` (AF_INET, AF_INET6), non-blocking, that child
// processes do not inherit; kNoSocket on failure. Starts Winsock first.
SocketHandle open_stream_socket(int family);

// The next connection on `listener`, non-blocking when asked, not inherited
// by child processes; kNoSocket on failure.
SocketHandle accept_connection(SocketHandle listener, sockaddr_storage& address, socklen_t& length, bool nonblocking);

void close_socket(SocketHandle socket);

// Switches a socket between blocking and non-blocking calls; false on failure.
bool set_nonblocking(SocketHandle socket, bool nonblocking);

// A server started again at once can listen on its port while the last
// run's connection times out; no other program can take the port meanwhile.
void reuse_listening_port(SocketHandle socket);

// Sends each small write at once.
void send_without_delay(SocketHandle socket);

// poll() or WSAPoll(): the number of ready sockets, 0 on timeout, -1 on error.
int poll_sockets(pollfd* sockets, std::size_t count, int timeout_milliseconds);

// send() that never raises SIGPIPE, and recv(): bytes moved, 0 when the
// peer closed (recv), -1 on error.
long send_bytes(SocketHandle socket, const char* data, std::size_t size);
long receive_bytes(SocketHandle socket, void* buffer, std::size_t size);

// The error of the last socket call on this thread, and what it means.
int last_socket_error();
bool is_interrupted(int error);
bool would_block(int error);
bool is_aborted_connection(int error);
std::string socket_error_text(int error);

}  // namespace updater::platform
