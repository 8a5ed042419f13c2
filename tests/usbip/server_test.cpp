// The server over real sockets: a USB/IP client in the test lists and
// imports the device over loopback TCP and talks to the board through it;
// a second import is refused while the first holds the device; hostile
// clients are turned away while the server keeps serving; and a local bus
// (a socket pair standing in for vhci-hcd) sees the device leave and come
// back as 0xBEEF when the bootloader starts the firmware.

#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "usb_host.h"
#include "usbip/usbip_server.h"

namespace updater::usbip {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using testing::get_descriptor;
using testing::get_report;
using testing::request;
using testing::set_report;
using testing::SocketHost;

// The server on its own thread, stopped at the end.
class ServerThread {
 public:
  explicit ServerThread(const std::string& options, LocalBus* bus = nullptr) {
    auto made = sim::Board::create(options);
    EXPECT_TRUE(made) << made.cause();
    if (made) board_ = std::move(*made);
    server_ = std::make_unique<UsbipServer>(
        *board_, UsbipServerHooks{[this] { return stop_.load(); },
                                  [this](const std::string& line) {
                                    const std::lock_guard lock(mutex_);
                                    lines_.push_back(line);
                                  }});
    const Status listened = server_->listen("127.0.0.1", 0);
    EXPECT_TRUE(listened) << listened.cause();
    if (bus) {
      const Status attached = server_->attach(*bus);
      EXPECT_TRUE(attached) << attached.cause();
    }
    thread_ = std::thread([this] { end_ = server_->run(); });
  }
  ~ServerThread() { stop(); }
  ServerEnd stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return end_;
  }
  // Waits for the server to end by itself.
  ServerEnd join() {
    if (thread_.joinable()) thread_.join();
    return end_;
  }
  uint16_t port() const {
    const std::string& e = server_->listener().endpoint();
    return static_cast<uint16_t>(std::stoul(e.substr(e.rfind(':') + 1)));
  }
  std::vector<std::string> lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
  }
  sim::Board& board() { return *board_; }

 private:
  std::unique_ptr<sim::Board> board_;
  std::unique_ptr<UsbipServer> server_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ServerEnd end_ = ServerEnd::Failed;
  std::thread thread_;
};

std::vector<uint8_t> import_request(const std::string& busid) {
  std::vector<uint8_t> wire;
  append_import_request(wire, busid);
  return wire;
}

// Imports 1-1 and checks the reply; the host then talks URBs.
void import(SocketHost& host, uint16_t product_id) {
  ASSERT_TRUE(host.send(import_request("1-1")));
  const std::vector<uint8_t> reply = host.receive(8 + 312);
  ASSERT_EQ(reply.size(), 8u + 312);
  EXPECT_EQ(read_u32(reply, 4), kOpOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&reply[8 + 256])), "1-1");
  EXPECT_EQ(read_u16(reply, 8 + 256 + 32 + 14), product_id);
}

TEST(UsbipServer, ListsTheDeviceAndClosesTheConnection) {
  ServerThread server("vid=0x1234");
  auto host = SocketHost::connect(server.port());
  ASSERT_TRUE(host);
  std::vector<uint8_t> wire;
  append_device_list_request(wire);
  ASSERT_TRUE(host->send(wire));
  const std::vector<uint8_t> reply = host->receive(8 + 4 + 312 + 4);
  ASSERT_EQ(reply.size(), 8u + 4 + 312 + 4);
  EXPECT_EQ(read_u16(reply, 2), kOpReplyDeviceList);
  EXPECT_EQ(read_u32(reply, 8), 1u);
  EXPECT_EQ(read_u16(reply, 12 + 256 + 32 + 12), 0x1234);
  EXPECT_EQ(read_u16(reply, 12 + 256 + 32 + 14), 0xBEEF);
  EXPECT_TRUE(host->closed_by_server());
}

TEST(UsbipServer, AnImportedDeviceCarriesTheBoardsTransfers) {
  ServerThread server("fw=9");
  auto host = SocketHost::connect(server.port());
  ASSERT_TRUE(host);
  import(*host, 0xBEEF);
  const auto descriptor = host->control(get_descriptor(1, 0, 18));
  ASSERT_TRUE(descriptor);
  EXPECT_EQ(descriptor->data.size(), 18u);
  const auto sent = host->control(set_report(), request({0x11}));
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->status, kStatusOk);
  const auto reply = host->control(get_report());
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->data.size(), 63u);
  EXPECT_EQ(reply->data[2], 9);
  EXPECT_EQ(server.stop(), ServerEnd::Stopped);
  EXPECT_EQ(server.board().requests_seen(), 1u);
  EXPECT_EQ(server.board().replies_fetched(), 1u);
  EXPECT_THAT(server.lines(), Contains(HasSubstr("imported 1-1 (04d8:beef)")));
}

TEST(UsbipServer, ASecondImportIsRefusedWhileTheFirstHoldsTheDevice) {
  ServerThread server("");
  auto first = SocketHost::connect(server.port());
  ASSERT_TRUE(first);
  import(*first, 0xBEEF);
  ASSERT_TRUE(first->control(get_descriptor(1, 0, 18)));

  auto second = SocketHost::connect(server.port());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->send(import_request("1-1")));
  const std::vector<uint8_t> busy = second->receive(8);
  ASSERT_EQ(busy.size(), 8u);
  EXPECT_EQ(read_u32(busy, 4), kOpDeviceBusy);
  EXPECT_TRUE(second->closed_by_server());

  auto wrong = SocketHost::connect(server.port());
  ASSERT_TRUE(wrong);
  ASSERT_TRUE(wrong->send(import_request("2-1")));
  const std::vector<uint8_t> none = wrong->receive(8);
  ASSERT_EQ(none.size(), 8u);
  EXPECT_EQ(read_u32(none, 4), kOpNoDevice);

  // Once the first host lets go, the device can be imported again.
  first.reset();
  auto third = SocketHost::connect(server.port());
  ASSERT_TRUE(third);
  std::vector<uint8_t> reply;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The server sees the first connection close when it next polls.
    ASSERT_TRUE(third->send(import_request("1-1")));
    reply = third->receive(8);
    ASSERT_EQ(reply.size(), 8u);
    if (read_u32(reply, 4) == kOpOk) break;
    third = SocketHost::connect(server.port());
    ASSERT_TRUE(third);
  }
  EXPECT_EQ(read_u32(reply, 4), kOpOk);
}

TEST(UsbipServer, TurnsAwayHostileClientsAndKeepsServing) {
  ServerThread server("");
  const std::vector<std::vector<uint8_t>> hostile = {
      {0x01, 0x06, 0x80, 0x05, 0, 0, 0, 0},  // another protocol version
      {0x01, 0x11, 0x99, 0x99, 0, 0, 0, 0},  // an unknown operation
      std::vector<uint8_t>(4096, 0xFF),      // noise
  };
  for (const auto& bytes : hostile) {
    auto host = SocketHost::connect(server.port());
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->send(bytes));
    EXPECT_TRUE(host->closed_by_server());
  }
  {
    // An imported host that sends a command for another device.
    auto host = SocketHost::connect(server.port());
    ASSERT_TRUE(host);
    import(*host, 0xBEEF);
    host->devid = 0x20005;
    EXPECT_FALSE(host->control(get_descriptor(1, 0, 18)));
    EXPECT_TRUE(host->closed_by_server());
  }
  {
    // A truncated command, then the host hangs up.
    auto host = SocketHost::connect(server.port());
    ASSERT_TRUE(host);
    std::vector<uint8_t> wire = import_request("1-1");
    wire.resize(20);
    ASSERT_TRUE(host->send(wire));
  }
  auto good = SocketHost::connect(server.port());
  ASSERT_TRUE(good);
  std::vector<uint8_t> wire;
  append_device_list_request(wire);
  ASSERT_TRUE(good->send(wire));
  EXPECT_EQ(good->receive(12).size(), 12u);
  const auto lines = server.lines();
  EXPECT_THAT(lines, Contains(HasSubstr("it sent USB/IP version 0x106, not 0x111")));
  EXPECT_THAT(lines, Contains(HasSubstr("it sent a command for the device 131077, not 65538")));
}

// vhci-hcd as the tests stand it in: a socket pair whose other end the
// test reads as the kernel would.
class SocketPairBus final : public LocalBus {
 public:
  Status plug(const ExportedDevice& device, platform::Socket& served) override {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return Status::failure("socketpair failed");
    served = platform::Socket(fds[0]);
    const std::lock_guard lock(mutex_);
    plugged.push_back(device);
    hosts_.emplace_back(platform::Socket(fds[1]));
    return {};
  }
  void unplug(platform::Socket& served) override {
    ::shutdown(served.fd(), SHUT_RDWR);
    ++unplugs;
  }
  std::string where() const override { return "the test's bus"; }

  // The host of the nth plug, once it happened.
  SocketHost* host(std::size_t n) {
    const std::lock_guard lock(mutex_);
    return n < hosts_.size() ? &hosts_[n] : nullptr;
  }
  std::size_t plugs() {
    const std::lock_guard lock(mutex_);
    return plugged.size();
  }

  std::vector<ExportedDevice> plugged;
  std::atomic<int> unplugs{0};

 private:
  std::mutex mutex_;
  std::deque<SocketHost> hosts_;
};

TEST(UsbipServer, TheStartCodeTakesTheDeviceOffTheBusAndBringsItBackAsTheProgrammer) {
  SocketPairBus bus;
  ServerThread server("mode=bootloader", &bus);
  SocketHost* boot = bus.host(0);
  ASSERT_NE(boot, nullptr);
  ASSERT_TRUE(boot->submit(testing::interrupt_in_command(boot->next_seqnum(), 0x10002)));
  const auto started = boot->control(set_report(), request({0x30}));
  ASSERT_TRUE(started);
  EXPECT_EQ(started->status, kStatusOk);
  // The held interrupt URB goes with the device; the connection closes.
  EXPECT_TRUE(boot->closed_by_server());

  // The plug comes from the server's thread: wait for it.
  for (int i = 0; i < 2000 && bus.plugs() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(bus.plugs(), 2u);
  EXPECT_EQ(bus.unplugs, 1);
  EXPECT_EQ(bus.plugged[0].product_id, 0xDEAD);
  EXPECT_EQ(bus.plugged[1].product_id, 0xBEEF);
  SocketHost* programmer = bus.host(1);
  const auto version = (programmer->control(set_report(), request({0x11})), programmer->control(get_report()));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->data[2], 4);  // the firmware's version now
  EXPECT_EQ(server.stop(), ServerEnd::Stopped);
  EXPECT_EQ(bus.unplugs, 2);
  EXPECT_THAT(server.lines(), Contains(HasSubstr("comes back as 04d8:beef")));
}

TEST(UsbipServer, EndsWhenTheBoardLeavesTheBusOrTheHostDropsIt) {
  {
    SocketPairBus bus;
    ServerThread server("unplug_after=1", &bus);
    const auto sent = bus.host(0)->control(set_report(), request({0x11}));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, kStatusOk);
    EXPECT_EQ(server.join(), ServerEnd::Unplugged);
    EXPECT_EQ(bus.unplugs, 1);
  }
  {
    SocketPairBus bus;
    ServerThread server("", &bus);
    // The kernel closes its end: the device was detached from outside.
    ::shutdown(bus.host(0)->socket().fd(), SHUT_RDWR);
    EXPECT_EQ(server.join(), ServerEnd::Detached);
  }
}

}  // namespace
}  // namespace updater::usbip
