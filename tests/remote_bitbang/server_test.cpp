// The remote-bitbang server as a user runs it: the built usb-updater on a
// simulated board, with the test as its TCP client. Every way a session
// ends (the client quits or disconnects, sends a byte that is no command,
// a stop signal, a lost programmer) gives its line, the outcome line and
// the exit status; a second client is turned away while the first is
// served; bad options are refused before anything listens.

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "bitbang/bitbang_server.h"
#include "client_streams.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/regex_matchers.h"
#include "tools/openocd_rig.h"

namespace updater {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr auto kStartTime = 30s;
constexpr auto kEndTime = 30s;
constexpr int kReadMilliseconds = 20000;
constexpr uint32_t kIdcode = 0x2468'ACE1;

// Windows has no signals between processes: a stop from outside would be a
// Ctrl-Break to the server's process group, which needs a console that the
// tests do not have under wine.
#ifdef _WIN32
#define SKIP_WITHOUT_SIGNALS() GTEST_SKIP() << "no signal can be sent to the server on Windows"
constexpr int kAddressInUse = WSAEADDRINUSE;
#else
#define SKIP_WITHOUT_SIGNALS() static_cast<void>(0)
constexpr int kAddressInUse = EADDRINUSE;
#endif

// A TCP client of the server.
class Client {
 public:
  explicit Client(uint16_t port) : socket_(platform::open_stream_socket(AF_INET)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = socket_ && platform::set_nonblocking(socket_.fd(), false) &&
                 ::connect(socket_.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) {
    return platform::send_bytes(socket_.fd(), bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
  }
  // Up to `n` bytes, fewer when the server closes the connection first or
  // keeps quiet for too long.
  std::string receive(std::size_t n) {
    std::string got;
    char buffer[256];
    while (got.size() < n) {
      if (!readable()) break;
      const long r = platform::receive_bytes(socket_.fd(), buffer, std::min(sizeof buffer, n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  // True when the server closed the connection (and sent nothing more).
  bool closed_by_server() {
    if (!readable()) return false;
    char c;
    return platform::receive_bytes(socket_.fd(), &c, 1) <= 0;
  }
  void close() { socket_ = Socket(); }
  // Sends nothing more, but still reads.
  bool half_close() {
#ifdef _WIN32
    return ::shutdown(socket_.fd(), SD_SEND) == 0;
#else
    return ::shutdown(socket_.fd(), SHUT_WR) == 0;
#endif
  }

 private:
  bool readable() {
    pollfd fd{socket_.fd(), POLLIN, 0};
    return platform::poll_sockets(&fd, 1, kReadMilliseconds) > 0;
  }

  Socket socket_;
  bool connected_ = false;
};

class ServerRun {
 public:
  explicit ServerRun(const std::string& board)
      : server_({UPDATER_CLI_PROGRAM, board, false}, folder_.path(), kStartTime) {}
  uint16_t port() const { return server_.port(); }
  platform::ChildProcess& process() { return server_.process(); }
  // Waits for the server to end; false when it had to be killed.
  bool ended() { return process().finish(kEndTime); }
  std::string err() { return process().err(); }
  std::string out() { return process().out(); }
  // The last line on standard error: the outcome.
  std::string outcome() {
    const auto lines = cli::testing::split_lines(err());
    return lines.empty() ? "" : lines.back();
  }

 private:
  testing::TempFolder folder_;
  tools::BitbangServerProcess server_;
};

std::string board_options(const std::string& more = "") {
  char idcode[32];
  std::snprintf(idcode, sizeof idcode, "idcode=0x%08X", kIdcode);
  return idcode + more;
}

struct EndCase {
  const char* name;
  const char* board_extra;
  // What the client (and the user) does; returns false when it could not.
  std::function<bool(Client&, ServerRun&)> act;
  int exit_status;
  const char* line;  // a regular expression for the server's line about the end
  const char* outcome;
};

void PrintTo(const EndCase& row, std::ostream* os) { *os << row.name; }

class SessionEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(SessionEnds, SaysHowTheSessionEndedAndExitsAsDocumented) {
  const EndCase& c = GetParam();
  if (std::string(c.name) == "sigint") SKIP_WITHOUT_SIGNALS();
  ServerRun server(board_options(c.board_extra));
  ASSERT_NE(server.port(), 0) << server.err();
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_TRUE(c.act(client, server)) << server.err();
  ASSERT_TRUE(server.ended()) << server.err();
  EXPECT_EQ(server.process().exit_status(), c.exit_status) << server.err();
  EXPECT_THAT(server.err(), HasSubstr("remote-bitbang: client 127.0.0.1:"));
  EXPECT_THAT(server.err(), updater::testing::ContainsRegex(c.line));
  EXPECT_EQ(server.outcome(), "usb-updater: remote-bitbang --port=0 on sim:0.0: " + std::string(c.outcome));
}

bool reads_idcode_then(Client& client, const std::string& last) {
  if (!client.send(testing::idcode_scan())) return false;
  const std::string answers = client.receive(32);
  EXPECT_EQ(testing::answers_value(answers), kIdcode) << answers;
  if (last.empty()) {
    client.close();
    return true;
  }
  return client.send(last);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SessionEnds,
    ::testing::Values(
        EndCase{"quit", "", [](Client& c, ServerRun&) { return reads_idcode_then(c, "Q"); }, 0,
                "remote-bitbang: the client at 127\\.0\\.0\\.1:[0-9]+ quit\n", "success"},
        EndCase{"disconnect", "", [](Client& c, ServerRun&) { return reads_idcode_then(c, ""); }, 0,
                "remote-bitbang: the client at 127\\.0\\.0\\.1:[0-9]+ closed the connection\n", "success"},
        EndCase{"half_close", "",
                [](Client& c, ServerRun&) {
                  // The answers to the reads sent before the half-close still come.
                  return c.send(testing::idcode_scan()) && c.half_close() &&
                         testing::answers_value(c.receive(32)) == kIdcode;
                },
                0, "remote-bitbang: the client at 127\\.0\\.0\\.1:[0-9]+ closed the connection\n", "success"},
        EndCase{"refused_byte", "",
                [](Client& c, ServerRun&) {
                  // The read before the refused byte is answered, then the server hangs up.
                  return c.send("1RX0R") && c.receive(2).size() == 1 && c.closed_by_server();
                },
                1,
                "remote-bitbang: closed the connection to the client at 127\\.0\\.0\\.1:[0-9]+: it sent 0x58 "
                "\\('X'\\), which is no remote_bitbang command\n",
                "failed: the client sent 0x58 ('X'), which is no remote_bitbang command"},
        EndCase{"sigint", "",
                [](Client& c, ServerRun& s) {
                  if (!c.send("1R") || c.receive(1).size() != 1) return false;
                  s.process().send_signal(SIGINT);
                  return c.closed_by_server();
                },
                130, "remote-bitbang: stopped on request; closed the connection to the client at 127\\.0\\.0\\.1:[0-9]+\n",
                "stopped"},
        EndCase{"lost_programmer", ",unplug_after=40",
                [](Client& c, ServerRun&) { return c.send(testing::idcode_scan()) && c.closed_by_server(); }, 1,
                "remote-bitbang: the programmer did not answer; closed the connection to the client at "
                "127\\.0\\.0\\.1:[0-9]+\n",
                "failed: the programmer did not answer (request 41 could not be sent)"}),
    [](const ::testing::TestParamInfo<EndCase>& param) { return std::string(param.param.name); });

// A stop: the window log says what the pins are left in, standard error
// what to run next.
TEST(SessionStop, StopBeforeAnyClientSaysNoPinChanged) {
  SKIP_WITHOUT_SIGNALS();
  ServerRun server(board_options());
  ASSERT_NE(server.port(), 0) << server.err();
  server.process().send_signal(SIGTERM);
  ASSERT_TRUE(server.ended()) << server.err();
  EXPECT_EQ(server.process().exit_status(), 130);
  EXPECT_THAT(server.err(), HasSubstr("remote-bitbang: stopped on request; no client had connected\n"));
  EXPECT_THAT(server.out(), HasSubstr("Stopped: no client connected, the JTAG pins were not changed.\n"));
  EXPECT_EQ(server.outcome(), "usb-updater: remote-bitbang --port=0 on sim:0.0: stopped");
}

TEST(SessionLostProgrammer, TheWindowLogSaysWhichTransferFailed) {
  ServerRun server(board_options(",unplug_after=40"));
  ASSERT_NE(server.port(), 0) << server.err();
  Client client(server.port());
  ASSERT_TRUE(client.send(testing::idcode_scan()));
  EXPECT_TRUE(client.closed_by_server());
  ASSERT_TRUE(server.ended());
  EXPECT_THAT(server.out(), HasSubstr("Error: the programmer did not answer (request 41 could not be sent); the "
                                      "remote-bitbang server did not finish."));
}

TEST(SecondClient, IsTurnedAwayWhileTheFirstIsServed) {
  ServerRun server(board_options());
  ASSERT_NE(server.port(), 0) << server.err();
  Client first(server.port());
  ASSERT_TRUE(first.send("0R"));
  ASSERT_EQ(first.receive(1).size(), 1u);

  Client second(server.port());
  ASSERT_TRUE(second.connected()) << "the listen queue takes it, the server closes it";
  EXPECT_TRUE(second.closed_by_server());

  ASSERT_TRUE(first.send(testing::idcode_scan()));
  EXPECT_EQ(testing::answers_value(first.receive(32)), kIdcode);
  ASSERT_TRUE(first.send("Q"));
  ASSERT_TRUE(server.ended());
  EXPECT_EQ(server.process().exit_status(), 0);
  EXPECT_THAT(server.err(),
              updater::testing::ContainsRegex("remote-bitbang: refused a connection from 127\\.0\\.0\\.1:[0-9]+: "
                                       "127\\.0\\.0\\.1:[0-9]+ is connected, and the server serves one client at a "
                                       "time\n"));
}

// A client that connects again and again does not flood the log: a line at
// most once a second, each saying how many were refused without a line of
// their own, and the end of the session the rest. Every refusal is counted.
TEST(SecondClient, ManyAreLoggedAtMostOnceASecondAndEachIsCounted) {
  ServerRun server(board_options());
  ASSERT_NE(server.port(), 0) << server.err();
  Client first(server.port());
  ASSERT_TRUE(first.send("0R"));
  ASSERT_EQ(first.receive(1).size(), 1u);
  constexpr int kOthers = 2000;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kOthers; ++i) {
    Client other(server.port());
    ASSERT_TRUE(other.connected()) << i;
    ASSERT_TRUE(other.closed_by_server()) << i;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  ASSERT_TRUE(first.send("Q"));
  ASSERT_TRUE(server.ended());
  EXPECT_EQ(server.process().exit_status(), 0);

  const std::regex line("remote-bitbang: refused a connection from 127\\.0\\.0\\.1:[0-9]+: 127\\.0\\.0\\.1:[0-9]+ is "
                        "connected, and the server serves one client at a time(; ([0-9]+) more connections? refused "
                        "since the last line like this)?");
  const std::regex rest("remote-bitbang: ([0-9]+) more connections? refused after the last line like this");
  long lines = 0, counted = 0;
  for (const std::string& text : cli::testing::split_lines(server.err())) {
    std::smatch m;
    if (std::regex_match(text, m, line)) {
      ++lines;
      counted += 1 + (m[2].matched ? std::stol(m[2].str()) : 0);
    } else if (std::regex_match(text, m, rest)) {
      counted += std::stol(m[1].str());
    }
  }
  EXPECT_EQ(counted, kOthers) << server.err();
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, seconds.count() + 1) << "in " << seconds.count() << " s";
}

// Descriptor limits are set from outside the process on Linux only.
#ifndef _WIN32
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The lowest descriptor number the process `pid` has free.
int lowest_free_descriptor(pid_t pid) {
  std::set<int> open;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  int fd = 0;
  while (open.count(fd) != 0) ++fd;
  return fd;
}

TEST(SecondClient, WithNoDescriptorLeftIsClosedAtTheEndAndTheServerDoesNotSpin) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers' runtime in the server needs file descriptors of its own; the release build runs this";
#endif
  ServerRun server(board_options());
  ASSERT_NE(server.port(), 0) << server.err();
  Client first(server.port());
  ASSERT_TRUE(first.send("0R"));
  ASSERT_EQ(first.receive(1).size(), 1u) << "the session runs";

  // From now on the server can open no descriptor, so it cannot accept.
  const auto pid = static_cast<pid_t>(server.process().pid());
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &limit), 0);
  limit.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor(pid));
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0);

  Client second(server.port());
  ASSERT_TRUE(second.connected()) << "the listen queue takes it";
  const std::string message =
      "remote-bitbang: cannot turn away a waiting connection (accept: Too many open files); it is closed when the "
      "session with 127.0.0.1:";
  const auto deadline = std::chrono::steady_clock::now() + kEndTime;
  while (server.err().find(message) == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_THAT(server.err(), HasSubstr(message));

  ASSERT_TRUE(first.send(testing::idcode_scan()));
  EXPECT_EQ(testing::answers_value(first.receive(32)), kIdcode) << "the client is still served";
  ASSERT_TRUE(first.send("Q"));
  ASSERT_TRUE(server.ended()) << server.err();
  EXPECT_EQ(server.process().exit_status(), 0) << server.err();
  EXPECT_TRUE(second.closed_by_server());
  // A server that tried the accept again at every poll would say so each time.
  EXPECT_EQ(count_of(server.err(), message), 1u) << server.err();
}
#endif

// Listening beyond loopback happens only when asked, and is warned about.
TEST(ListenAddress, AnAddressBeyondLoopbackIsWarnedAbout) {
  testing::TempFolder folder;
  platform::ChildProcess server({UPDATER_CLI_PROGRAM, "--sim", "remote-bitbang", "--listen", "0.0.0.0", "--port", "0"},
                             folder.path(), "server");
  const auto deadline = std::chrono::steady_clock::now() + kStartTime;
  while (tools::listening_port(server.err()) == 0 && server.running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  Client client(tools::listening_port(server.err()));
  ASSERT_TRUE(client.send("Q"));
  ASSERT_TRUE(server.finish(kEndTime));
  EXPECT_THAT(server.err(), updater::testing::ContainsRegex("remote-bitbang: listening on 0\\.0\\.0\\.0:[0-9]+\n"
                                                     "remote-bitbang: warning: 0\\.0\\.0\\.0:[0-9]+ can be reached "
                                                     "from other machines; whoever connects drives the JTAG pins\n"));
}

TEST(ListenAddress, ThePortOfARunningServerIsRefusedWithTheReason) {
  ServerRun first(board_options());
  ASSERT_NE(first.port(), 0) << first.err();
  const std::string port = std::to_string(first.port());
  const auto r = cli::testing::run_cli({"--sim", "remote-bitbang", "--port", port});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("remote-bitbang: cannot listen on 127.0.0.1:" + port + ": " +
                               platform::socket_error_text(kAddressInUse) + "\n"));
  Client client(first.port());
  ASSERT_TRUE(client.send("Q"));
  EXPECT_TRUE(first.ended());
}

struct BadCommandLine {
  const char* name;
  std::vector<std::string> args;
  int status;
  const char* message;
};

void PrintTo(const BadCommandLine& row, std::ostream* os) { *os << row.name; }

class BadServerOptions : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(BadServerOptions, AreRefusedBeforeAnythingListens) {
  const BadCommandLine& c = GetParam();
  const auto r = cli::testing::run_cli(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_THAT(r.err, HasSubstr(c.message));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("listening on")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadServerOptions,
    ::testing::Values(
        BadCommandLine{"port_too_big", {"--sim", "remote-bitbang", "--port", "65536"}, 2,
                       "remote-bitbang: --port takes a number from 0 to 65535, not '65536'"},
        BadCommandLine{"port_not_a_number", {"--sim", "remote-bitbang", "--port=x1"}, 2,
                       "remote-bitbang: --port takes a number from 0 to 65535, not 'x1'"},
        BadCommandLine{"port_without_value", {"--sim", "remote-bitbang", "--port"}, 2,
                       "usb-updater: option --port needs a value"},
        BadCommandLine{"port_twice", {"--sim", "remote-bitbang", "--port", "1", "--port", "2"}, 2,
                       "remote-bitbang: option --port given twice"},
        BadCommandLine{"host_name", {"--sim", "remote-bitbang", "--listen", "example.com"}, 2,
                       "remote-bitbang: --listen takes an IPv4 or IPv6 address or 'localhost', not 'example.com'"},
        BadCommandLine{"stray_argument", {"--sim", "remote-bitbang", "now"}, 2,
                       "remote-bitbang: unexpected argument 'now'"},
        BadCommandLine{"option_before_the_command", {"--sim", "--port", "0", "remote-bitbang"}, 2,
                       "unknown option '--port'"},
        BadCommandLine{"bootloader_mode", {"--sim=mode=bootloader", "remote-bitbang", "--port", "0"}, 1,
                       "failed: remote-bitbang needs a programmer in JTAG programmer mode"}),
    [](const ::testing::TestParamInfo<BadCommandLine>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater
