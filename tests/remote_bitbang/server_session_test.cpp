// The server against a greedy client, in process, on a pin stream that
// answers reads with a known pattern: a client that sends reads and never
// reads the answers is held back once kMaxUnsentAnswers wait for it (the
// server's own count says so), and gets every answer, in order, once it
// reads them.

// Built on Linux: the greedy client uses the BSD socket calls directly.
#ifndef _WIN32

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bitbang/bitbang_server.h"
#include "bitbang/remote_bitbang.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// TDO follows the number of the sample: bit 0 of sample n is bit n%3 of 0b011,
// so the answers run "110110...", a pattern a lost or repeated answer breaks.
class PatternPins final : public PinStream {
 public:
  void write(uint8_t) override {}
  void sample(uint8_t) override { samples_.push_back(((0b011 >> (count_++ % 3)) & 1) != 0); }
  void flush() override {}
  bool take_tdo() override {
    const bool tdo = samples_.front();
    samples_.pop_front();
    return tdo;
  }

 private:
  std::deque<bool> samples_;
  uint64_t count_ = 0;
};

std::string pattern_answers(std::size_t n) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i) s += ((0b011 >> (i % 3)) & 1) ? '1' : '0';
  return s;
}

// The server on a thread of its own, serving one client.
class ServerThread {
 public:
  ServerThread() {
    const Status opened = listener_.open("127.0.0.1", 0);
    open_ = opened.ok();
    EXPECT_TRUE(open_) << opened.cause();
    if (!open_) return;
    hooks_.stop_requested = [this] { return stop_.load(); };
    hooks_.programmer_lost = [] { return false; };
    hooks_.message = [](std::string_view) {};
    hooks_.reading_paused = [this](std::size_t unsent) {
      const std::lock_guard lock(mutex_);
      if (!paused_with_) paused_with_ = unsent;
      changed_.notify_all();
    };
    thread_ = std::thread([this] { result_ = serve_one_client(listener_, protocol_, hooks_); });
  }
  // A test that failed half-way stops the server rather than hang.
  ~ServerThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  uint16_t port() const {
    return open_ ? static_cast<uint16_t>(std::stoi(listener_.endpoint().substr(listener_.endpoint().rfind(':') + 1)))
                 : 0;
  }
  // The unsent answers when the server first stopped reading; nothing when
  // it did not within a minute.
  std::optional<std::size_t> wait_for_pause() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return paused_with_.has_value(); });
    return paused_with_;
  }
  const SessionResult& result() {
    thread_.join();
    return result_;
  }

 private:
  TcpListener listener_;
  bool open_ = false;
  PatternPins pins_;
  RemoteBitbang protocol_{pins_, 0};
  ServerHooks hooks_;
  SessionResult result_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::size_t> paused_with_;
};

// A blocking client socket with a small receive buffer, so that the
// kernel's buffering does not hide the server's.
Socket connect_small_client(uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int buffer = 16 * 1024;
  setsockopt(s.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return s;
}

bool send_all(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string receive_exactly(int fd, std::size_t n) {
  std::string got(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const ssize_t r = ::recv(fd, got.data() + have, n - have, 0);
    if (r <= 0) break;
    have += static_cast<std::size_t>(r);
  }
  got.resize(have);
  return got;
}

TEST(GreedyClient, IsHeldBackAtTheBoundAndGetsEveryAnswerOnceItReads) {
  // Far more reads than the bound and every kernel buffer on the way hold.
  constexpr std::size_t kReads = 16u << 20;
  ServerThread server;
  ASSERT_NE(server.port(), 0);
  Socket client = connect_small_client(server.port());
  ASSERT_TRUE(client);

  bool all_sent = false;
  std::thread sender([&] { all_sent = send_all(client.fd(), std::string(kReads, 'R')); });
  // On a failed check the sender is unblocked before it is waited for.
  struct Join {
    std::thread& thread;
    int fd;
    ~Join() {
      if (!thread.joinable()) return;
      ::shutdown(fd, SHUT_RDWR);
      thread.join();
    }
  } join_sender{sender, client.fd()};
  const std::optional<std::size_t> paused_with = server.wait_for_pause();
  ASSERT_TRUE(paused_with) << "the server never stopped reading from a client that reads nothing";
  EXPECT_EQ(*paused_with, kMaxUnsentAnswers);

  // Now the client reads: the server takes the rest of the reads.
  const std::string answers = receive_exactly(client.fd(), kReads);
  sender.join();
  EXPECT_TRUE(all_sent);
  EXPECT_TRUE(answers == pattern_answers(kReads)) << "the answers are lost, repeated or out of order";
  ASSERT_TRUE(send_all(client.fd(), "Q"));
  const SessionResult& result = server.result();
  EXPECT_EQ(result.end, SessionEnd::ClientQuit);
  EXPECT_EQ(result.most_unsent_answers, kMaxUnsentAnswers);
}

}  // namespace
}  // namespace updater

#endif  // _WIN32
