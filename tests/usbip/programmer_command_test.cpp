// The usbip-programmer program as a user runs it: its command line, its
// help with the simulated board's options, a stop by signal that saves the
// board folder, and vhci-hcd's sysfs files as it reads and writes them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/child_process.h"
#include "sim/board.h"
#include "support/files.h"
#include "support/run_program.h"
#include "usb_host.h"
#include "usbip/programmer_command.h"
#include "usbip/vhci_bus.h"

namespace updater::usbip {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Puts the program's path in front of the arguments and waits for the run to end, so it suits only
// command lines that end by themselves. The tests that need a serving program start a ChildProcess
// instead.
updater::testing::ProgramRun run(std::vector<std::string> args) {
  args.insert(args.begin(), UPDATER_USBIP_PROGRAM);
  return updater::testing::run_program(args, updater::testing::current_environment());
}

// One command line to refuse; `message` is the text expected right after the "usbip-programmer: "
// prefix.
struct BadLine {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const BadLine& row, std::ostream* os) { *os << row.name; }

class BadCommandLines : public ::testing::TestWithParam<BadLine> {};

// Status 2 marks a refused command line. The missing "listening" shows that the program gave up
// before it announced a port.
TEST_P(BadCommandLines, AreRefusedWithStatus2) {
  const auto r = run(GetParam().args);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_THAT(r.err, HasSubstr(std::string("usbip-programmer: ") + GetParam().message));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("listening")));
}

// The rows mix both spellings of an option, "--port N" and "--port=N". 65536 is the first number
// that does not fit a 16-bit port.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLines,
    ::testing::Values(BadLine{"unknown_option", {"--bogus"}, "unknown argument '--bogus'"},
                      BadLine{"two_boards", {"--sim", "--sim=fw=3"}, "one board per server: give --sim once"},
                      BadLine{"bad_board_option", {"--sim=fw=999"}, "simulated board option fw=999: expected a value from 0 to 255"},
                      BadLine{"unknown_board_option", {"--sim=colour=red"}, "unknown simulated board option 'colour'"},
                      BadLine{"port_too_big", {"--port", "65536"}, "--port takes a number from 0 to 65535, not '65536'"},
                      BadLine{"port_twice", {"--port=1", "--port=2"}, "option --port given twice"},
                      BadLine{"listen_on_a_name", {"--listen", "example.org"},
                              "--listen takes an IPv4 or IPv6 address or 'localhost', not 'example.org'"},
                      BadLine{"listen_without_value", {"--listen"}, "option --listen needs a value"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The help must contain the text of options_help() unchanged, so an option added to the board
// appears here without an edit to this program's help.
TEST(ProgrammerCommand, HelpShowsTheBoardOptionsOfUsbUpdater) {
  const auto r = run({"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_THAT(r.out, HasSubstr("Usage: usbip-programmer [--sim[=OPTIONS]] [--listen ADDR] [--port N] [--attach]"));
  // The board's own table, as usb-updater --help shows it.
  EXPECT_THAT(r.out, HasSubstr(sim::Board::options_help()));
  // Guards the check above: an empty options_help() would be found in any text.
  EXPECT_THAT(r.out, HasSubstr("stall_after=N"));
  const auto v = run({"--version"});
  EXPECT_EQ(v.exit_status, 0);
  EXPECT_THAT(v.out, HasSubstr("usbip-programmer " UPDATER_PROJECT_VERSION));
}

// The port of "usbip-programmer: listening on 127.0.0.1:PORT, ..." in `err`.
uint16_t listening_port(const std::string& err) {
  // The pattern ends with the newline, so a line still being written does not match; otherwise
  // port 40123 could be read as 401.
  static const std::regex line(R"(usbip-programmer: listening on 127\.0\.0\.1:(\d+), bus ID 1-1\n)");
  std::smatch m;
  // 0 means "not listening yet". It cannot be mistaken for a real port, because a listening socket
  // is never bound to port 0.
  return std::regex_search(err, m, line) ? static_cast<uint16_t>(std::stoul(m[1].str())) : 0;
}

// Follows one whole run: start, import, one request with its reply, stop by signal. The log and
// the saved flash are checked only after the process has ended.
TEST(ProgrammerCommand, ServesUntilStoppedAndSavesTheBoard) {
  updater::testing::TempFolder folder;
  const std::string board = folder.file("board");
  // serial= says what the board's flash holds: the folder is written at the end.
  platform::ChildProcess server({UPDATER_USBIP_PROGRAM, "--port", "0", "--sim=board=" + board + ",serial=KU7"},
                                folder.path(), "server");
  uint16_t port = 0;
  // Polls for up to 3000 * 10 ms = 30 s and gives up early if the server ends. The single = is
  // meant: it stores the port, and 0 keeps the loop going.
  for (int i = 0; i < 3000 && server.running() && !(port = listening_port(server.err())); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_NE(port, 0) << server.err();

  auto host = testing::SocketHost::connect(port);
  ASSERT_TRUE(host);
  std::vector<uint8_t> import;
  append_import_request(import, "1-1");
  ASSERT_TRUE(host->send(import));
  // The reply is an 8-byte header and a 312-byte device record. All 320 bytes must be taken off
  // the stream before the first transfer, whose answer arrives on the same connection.
  ASSERT_EQ(host->receive(8 + 312).size(), 8u + 312);
  // The version request and its reply, through the server to the board.
  ASSERT_TRUE(host->control(testing::set_report(), testing::request({0x11})));
  ASSERT_TRUE(host->control(testing::get_report()));

  // SIGINT must lead to an orderly end with status 0, not to death by the signal; only an orderly
  // end writes the board folder.
  server.send_signal(SIGINT);
  ASSERT_TRUE(server.finish(30s));
  EXPECT_EQ(server.exit_status(), 0);
  EXPECT_THAT(server.err(), HasSubstr("usbip-programmer: stopped\n"));
  // The counts match the two control transfers above: one SET_REPORT and one GET_REPORT.
  EXPECT_THAT(server.err(), HasSubstr("usbip-programmer: the board took 1 requests and 1 reply fetches\n"));
  EXPECT_TRUE(std::filesystem::exists(board + "/spi-flash.bin"));
}

TEST(ProgrammerCommand, HoldsTheBoardFolderForItsWholeRun) {
  updater::testing::TempFolder folder;
  const std::string board = folder.file("board");
  // Port 0 lets the system choose a free port, so test runs side by side do not collide.
  platform::ChildProcess server({UPDATER_USBIP_PROGRAM, "--port", "0", "--sim=board=" + board}, folder.path(),
                                "server");
  for (int i = 0; i < 3000 && server.running() && !listening_port(server.err()); ++i)
    std::this_thread::sleep_for(10ms);
  // The second run must not start earlier, or it could take the folder before the server does.
  ASSERT_NE(listening_port(server.err()), 0) << server.err();
  // Another run on the folder while the server serves it: with
  // board_lock=fail it is refused at once, naming the folder.
  const auto second = run({"--port", "0", "--sim=board=" + board + ",board_lock=fail"});
  EXPECT_EQ(second.exit_status, 2);
  // Compares the whole error output, so the refusal must be the only thing printed.
  EXPECT_EQ(second.err, "usbip-programmer: the simulated board folder " + board +
                            " is in use by another run (board_lock=fail)\n");
  server.send_signal(SIGINT);
  // The next run may start only after this one has ended, because board_lock=fail does not wait
  // for the folder.
  ASSERT_TRUE(server.finish(30s));
  EXPECT_EQ(server.exit_status(), 0);
  // Once it has ended, the folder is free again.
  platform::ChildProcess next({UPDATER_USBIP_PROGRAM, "--port", "0", "--sim=board=" + board + ",board_lock=fail"},
                              folder.path(), "next");
  for (int i = 0; i < 3000 && next.running() && !listening_port(next.err()); ++i) std::this_thread::sleep_for(10ms);
  // EXPECT and not ASSERT, so that the signal below still stops the process when this check fails.
  EXPECT_NE(listening_port(next.err()), 0) << next.err();
  next.send_signal(SIGINT);
  EXPECT_TRUE(next.finish(30s));
}

TEST(ProgrammerCommand, AttachWithoutVhciSaysHowToLoadIt) {
  // With the module loaded, --attach would get past the check tested here and work on the
  // machine's real controller.
  if (std::filesystem::exists(VhciBus::kController)) GTEST_SKIP() << "vhci-hcd is loaded here";
  const auto r = run({"--attach"});
  // Status 1 is for a valid command line that could not be carried out, unlike the 2 for a refused
  // one.
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_THAT(r.err, HasSubstr("vhci-hcd is not loaded"));
  EXPECT_THAT(r.err, HasSubstr("modprobe vhci-hcd"));
}

TEST(VhciStatus, FindsAFreePortOfTheRightHub) {
  const std::string status =
      "hub port sta spd dev      sockfd local_busid\n"
      "hs  0000 006 002 00010002 000004 1-1\n"
      "hs  0001 004 000 00000000 000000 0-0\n"
      "ss  0008 004 000 00000000 000000 0-0\n";
  const auto ports = parse_vhci_status(status);
  // Four lines give three ports: the header line is not counted.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].status, 6);
  // In the sta column 004 marks a free port and 006 one in use. Port 0 is in use, so a full-speed
  // device gets port 1; super speed needs an "ss" row and gets port 8.
  EXPECT_EQ(free_vhci_port(ports, kSpeedFull), 1);
  EXPECT_EQ(free_vhci_port(ports, 5), 8);  // super speed
  // With its only port in use there is no answer, rather than a port number that could be written
  // to the driver by mistake.
  EXPECT_EQ(free_vhci_port(parse_vhci_status("hs  0000 006 002 00010002 000004 1-1\n"), kSpeedFull), std::nullopt);
  EXPECT_TRUE(parse_vhci_status("").empty());
}

// An ordinary folder takes the place of the sysfs directory, so the test needs neither the module
// nor root, and can read back what was written.
TEST(VhciStatus, PlugWritesThePortTheSocketTheDeviceAndItsSpeed) {
  updater::testing::TempFolder controller;
  VhciBus bus(controller.path());
  // The folder is still empty, which looks the same as a module that is not loaded.
  const Status missing = bus.present();
  EXPECT_FALSE(missing);
  EXPECT_THAT(missing.cause(), HasSubstr("modprobe vhci-hcd"));
  controller.write_text("status", "hub port sta spd dev      sockfd local_busid\n"
                                  "hs  0000 006 002 00010002 000004 1-1\n");
  // The ports go on in a second file, which has no header line. The one in the first file is in
  // use, so plug() must read on to find port 16.
  controller.write_text("status.1", "hs  0016 004 000 00000000 000000 0-0\n");
  controller.write_text("attach", "");
  controller.write_text("detach", "");
  ASSERT_TRUE(bus.present());
  ExportedDevice device;
  device.busnum = 1;
  device.devnum = 2;
  platform::Socket served;
  const Status plugged = bus.plug(device, served);
  ASSERT_TRUE(plugged) << plugged.cause();
  // plug() hands the server's end of the connection back through `served`.
  EXPECT_TRUE(served);
  EXPECT_EQ(bus.where(), "vhci-hcd port 16");
  // The fields are port, socket descriptor, device ID and speed. The ID is (1 << 16) | 2 = 65538
  // from busnum 1 and devnum 2; the descriptor differs from run to run, so any number will do.
  const std::regex line(R"(16 \d+ 65538 2)");
  const auto written = updater::testing::read_lines(controller.file("attach"));
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(std::regex_match(written[0], line)) << written[0];
  bus.unplug(served);
  // Detaching takes the port number alone, the same one that plug() chose.
  EXPECT_EQ(updater::testing::read_lines(controller.file("detach")), std::vector<std::string>{"16"});
}

}  // namespace
}  // namespace updater::usbip
