#pragma once
// The TCP side of the remote_bitbang server: a listening socket, and one
// client at a time served with the protocol of remote_bitbang.h.
//
// - The server listens on loopback unless an address is given; whoever
//   connects drives the JTAG pins.
// - One client per run: while it is connected, further connections are
//   accepted and closed at once, with a line saying so at most once a
//   second (the lines say how many were refused without one); when it ends,
//   the server ends.
// - The sockets are polled with a short timeout, so a stop request (the
//   CLI's SIGINT and SIGTERM) is seen while waiting for a client or for its
//   next command.
// - Everything the client has sent is taken before the pin stream is
//   flushed and its reads are answered; see RemoteBitbang.
// - A client that sends reads without reading the answers is not buffered
//   for without end: once kMaxUnsentAnswers answers wait for it, the server
//   takes no more commands until it has read some (TCP then holds the
//   client back in turn).
// - A client that closes its sending side still gets the answers to its
//   last reads before the server ends; so does one that quits with 'Q'.
// - When another connection cannot be accepted (the process has no file
//   descriptor left), the server says so once and stops watching for new
//   connections until its client's session ends, rather than trying again
//   and again; the waiting connection is closed when the server ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bitbang/remote_bitbang.h"
#include "platform/tcp_listener.h"

namespace updater {

inline constexpr uint16_t kRemoteBitbangDefaultPort = 3335;
inline constexpr const char* kRemoteBitbangDefaultAddress = platform::kLoopbackAddress;
// The most answers the server holds for a client that does not read them.
inline constexpr std::size_t kMaxUnsentAnswers = 64 * 1024;

using platform::Socket;
using platform::TcpListener;

// How a client's session ended.
enum class SessionEnd {
  ClientQuit,        // it sent 'Q'
  ClientClosed,      // it closed the connection
  Stopped,           // a stop was requested
  ProgrammerLost,    // a transfer to the programmer failed
  Refused,           // it sent a byte that is no command
  ConnectionFailed,  // the connection broke, or a socket call failed
};

struct SessionResult {
  SessionEnd end = SessionEnd::Stopped;
  std::string client;  // "127.0.0.1:40123"; empty when none connected
  std::string detail;  // the refused byte, or the failed call and its error
  std::size_t most_unsent_answers = 0;  // the most answers held for the client at once
};

struct ServerHooks {
  std::function<bool()> stop_requested;
  std::function<bool()> programmer_lost;
  std::function<void(std::string_view line)> message;
  // Optional: called each time the server stops taking commands because
  // `unsent` answers wait for the client to read them.
  std::function<void(std::size_t unsent)> reading_paused;
};

// Waits for one client and serves it with `protocol` until the session ends.
SessionResult serve_one_client(TcpListener& listener, RemoteBitbang& protocol, const ServerHooks& hooks);

}  // namespace updater
