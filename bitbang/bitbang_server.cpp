#include "bitbang/bitbang_server.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace updater {

namespace {

// How long a poll waits before the stop flag is looked at again.
constexpr int kPollMilliseconds = 100;

using platform::call_failed;
using platform::endpoint_of;

// The lines for turned-away connections, at most one a second: a client
// that connects again and again must not flood the log. Those not logged
// are counted, and the next line, or the end of the session, says how many.
class RefusalLog {
 public:
  explicit RefusalLog(const ServerHooks& hooks) : hooks_(hooks) {}

  void refused(const std::string& line) {
    const auto now = std::chrono::steady_clock::now();
    if (logged_ && now - last_ < kEvery) {
      ++unlogged_;
      return;
    }
    hooks_.message(unlogged_ == 0 ? line : line + "; " + more() + " since the last line like this");
    logged_ = true;
    last_ = now;
    unlogged_ = 0;
  }
  void finish() {
    if (unlogged_ > 0) hooks_.message("remote-bitbang: " + more() + " after the last line like this");
    unlogged_ = 0;
  }

 private:
  static constexpr std::chrono::seconds kEvery{1};
  std::string more() const {
    return std::to_string(unlogged_) + " more connection" + (unlogged_ == 1 ? "" : "s") + " refused";
  }

  const ServerHooks& hooks_;
  bool logged_ = false;
  std::chrono::steady_clock::time_point last_;
  uint64_t unlogged_ = 0;
};

// Serves one connected client: reads what it sent, hands it to the
// protocol, sends the answers, and turns away other clients meanwhile.
class ClientSession {
 public:
  ClientSession(TcpListener& listener, Socket client, RemoteBitbang& protocol, const ServerHooks& hooks,
                SessionResult& result)
      : listener_(listener),
        client_(std::move(client)),
        protocol_(protocol),
        hooks_(hooks),
        result_(result),
        refusals_(hooks) {}

  void run() {
    serve();
    refusals_.finish();
  }

 private:
  enum class Input { Drained, Full, Ended, Closed, Broken };

  // Room for the answers to more commands: each byte read may be a read.
  std::size_t room() const { return kMaxUnsentAnswers - answers_.size(); }
  void serve();
  Input read_input();
  void answer_reads();
  bool send_answers();
  void refuse_other_client();
  void end(SessionEnd how, std::string detail = {}) {
    result_.end = how;
    result_.detail = std::move(detail);
  }

  TcpListener& listener_;
  Socket client_;
  RemoteBitbang& protocol_;
  const ServerHooks& hooks_;
  SessionResult& result_;
  std::string answers_;  // not sent yet; at most kMaxUnsentAnswers
  // How the session ends once the answers are sent: the client quit or
  // closed its side, and sends nothing more.
  std::optional<SessionEnd> ending_;
  bool listener_paused_ = false;  // no other connection can be accepted now
  bool reading_paused_ = false;
  RefusalLog refusals_;
};

void ClientSession::serve() {
  for (;;) {
    if (hooks_.stop_requested()) {
      answer_reads();  // what the client sent reaches the pins
      return end(SessionEnd::Stopped);
    }
    if (ending_ && answers_.empty()) return end(*ending_);
    const bool reading = !ending_ && room() > 0;
    if (!reading && !ending_ && !reading_paused_ && hooks_.reading_paused) hooks_.reading_paused(answers_.size());
    reading_paused_ = !reading;

    std::array<pollfd, 2> fds{};
    fds[0] = {client_.fd(), static_cast<short>((reading ? POLLIN : 0) | (answers_.empty() ? 0 : POLLOUT)), 0};
    fds[1] = {listener_.fd(), POLLIN, 0};
    // A paused listener is left out of the poll.
    const int ready = platform::poll_sockets(fds.data(), listener_paused_ ? 1 : fds.size(), kPollMilliseconds);
    if (ready < 0) {
      if (platform::is_interrupted(platform::last_socket_error())) continue;
      return end(SessionEnd::ConnectionFailed, call_failed("poll"));
    }
    if (fds[1].revents & POLLIN) refuse_other_client();
    // A hang-up or an error shows whatever is asked for: the failing send says which.
    if ((fds[0].revents & (POLLOUT | POLLHUP | POLLERR)) && !answers_.empty() && !send_answers()) {
      // A client that is done sending may go without its last answers.
      if (ending_) return end(*ending_);
      return end(SessionEnd::ConnectionFailed, call_failed("send"));
    }
    if (!reading || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;

    const Input input = read_input();
    if (input == Input::Broken) return end(SessionEnd::ConnectionFailed, call_failed("recv"));
    answer_reads();
    if (hooks_.programmer_lost()) return end(SessionEnd::ProgrammerLost);
    if (input == Input::Ended && protocol_.state() == RemoteBitbang::State::Refused) {
      // Not a remote_bitbang client: what goes out now is all it gets.
      send_answers();
      return end(SessionEnd::Refused, describe_client_byte(protocol_.refused_byte()));
    }
    if (input == Input::Ended) ending_ = SessionEnd::ClientQuit;
    if (input == Input::Closed) ending_ = SessionEnd::ClientClosed;
    if (!send_answers()) {
      if (ending_) return end(*ending_);
      return end(SessionEnd::ConnectionFailed, call_failed("send"));
    }
  }
}

// Reads until the socket holds nothing more (Drained), the client ends
// (Ended, Closed, Broken), or as many bytes came in as there is room for
// answers (Full).
ClientSession::Input ClientSession::read_input() {
  std::array<uint8_t, 64 * 1024> buffer;
  std::size_t taken = 0;
  const std::size_t limit = room();
  while (taken < limit) {
    const long n = platform::receive_bytes(client_.fd(), buffer.data(), std::min(buffer.size(), limit - taken));
    if (n == 0) return Input::Closed;
    if (n < 0) {
      const int error = platform::last_socket_error();
      if (platform::is_interrupted(error)) continue;
      if (platform::would_block(error)) return Input::Drained;
      return Input::Broken;
    }
    taken += static_cast<std::size_t>(n);
    if (protocol_.feed(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(n))) !=
        RemoteBitbang::State::Open)
      return Input::Ended;
    // A lost programmer fails every transfer from now on: no point reading on.
    if (hooks_.programmer_lost()) return Input::Drained;
  }
  return Input::Full;
}

void ClientSession::answer_reads() {
  answers_ += protocol_.input_drained();
  result_.most_unsent_answers = std::max(result_.most_unsent_answers, answers_.size());
}

// Sends what the socket takes now; false when the connection broke.
bool ClientSession::send_answers() {
  while (!answers_.empty()) {
    const long n = platform::send_bytes(client_.fd(), answers_.data(), answers_.size());
    if (n > 0) {
      answers_.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    const int error = n < 0 ? platform::last_socket_error() : 0;
    if (n < 0 && platform::is_interrupted(error)) continue;
    return n < 0 && platform::would_block(error);
  }
  return true;
}

void ClientSession::refuse_other_client() {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const Socket other(platform::accept_connection(listener_.fd(), address, length, false));
  if (!other) {
    const int error = platform::last_socket_error();
    // The caller gave up between the poll and the accept: nothing waits now.
    if (platform::is_interrupted(error) || platform::would_block(error) || platform::is_aborted_connection(error))
      return;
    // Out of descriptors or memory: the connection stays queued and the
    // listener readable, so trying again at once would only spin.
    listener_paused_ = true;
    hooks_.message("remote-bitbang: cannot turn away a waiting connection (" + call_failed("accept") +
                   "); it is closed when the session with " + result_.client + " ends");
    return;
  }
  refusals_.refused("remote-bitbang: refused a connection from " + endpoint_of(address, length) + ": " +
                    result_.client + " is connected, and the server serves one client at a time");
}

// Waits for the first client; an empty socket when a stop came first or a
// socket call failed (`result` says which).
Socket wait_for_client(TcpListener& listener, const ServerHooks& hooks, SessionResult& result) {
  for (;;) {
    if (hooks.stop_requested()) {
      result.end = SessionEnd::Stopped;
      return {};
    }
    pollfd fd{listener.fd(), POLLIN, 0};
    const int ready = platform::poll_sockets(&fd, 1, kPollMilliseconds);
    if (ready < 0 && !platform::is_interrupted(platform::last_socket_error())) {
      result = {SessionEnd::ConnectionFailed, "", call_failed("poll")};
      return {};
    }
    if (ready <= 0) continue;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    Socket client(platform::accept_connection(listener.fd(), address, length, true));
    if (!client) {
      // The client may have given up between the poll and the accept.
      const int error = platform::last_socket_error();
      if (platform::is_interrupted(error) || platform::would_block(error) || platform::is_aborted_connection(error))
        continue;
      result = {SessionEnd::ConnectionFailed, "", call_failed("accept")};
      return {};
    }
    // Each answer goes out at once: the client waits for it.
    platform::send_without_delay(client.fd());
    result.client = endpoint_of(address, length);
    hooks.message("remote-bitbang: client " + result.client + " connected");
    return client;
  }
}

}  // namespace

SessionResult serve_one_client(TcpListener& listener, RemoteBitbang& protocol, const ServerHooks& hooks) {
  SessionResult result;
  Socket client = wait_for_client(listener, hooks, result);
  if (!client) return result;
  ClientSession(listener, std::move(client), protocol, hooks, result).run();
  return result;
}

}  // namespace updater
