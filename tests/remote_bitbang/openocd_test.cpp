// OpenOCD as the real peer, in both link modes: the built usb-updater serves
// remote_bitbang on a simulated board whose FPGA has an IDCODE and USERCODE
// of this test's making, and Debian's openocd connects to it. init finds the
// tap and its IDCODE; irscan and drscan read the IDCODE and the USERCODE;
// an SVF file with checked scans, BYPASS and a UROW write plays without a
// mismatch and leaves the UROW in the board; a wrong expected TDO is
// reported as a mismatch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/regex_matchers.h"
#include "tools/openocd_rig.h"

namespace updater {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr uint32_t kIdcode = 0x2468'ACE1;
constexpr uint32_t kUsercode = 0x5EED'C0DE;
constexpr auto kStartTime = 30s;
constexpr auto kOpenocdTime = 120s;
constexpr auto kEndTime = 30s;

std::string hex8(uint32_t v, const char* format = "%08x") {
  char text[16];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

struct LinkModeCase {
  const char* name;
  bool fast;
};

void PrintTo(const LinkModeCase& row, std::ostream* os) { *os << row.name; }

struct PeerRun {
  tools::OpenocdRun openocd;
  bool server_ended = false;
  int server_status = -1;
  std::string server_err;
};

class OpenocdPeer : public ::testing::TestWithParam<LinkModeCase> {
 protected:
  void SetUp() override {
    openocd_ = platform::find_on_path("openocd");
    if (openocd_.empty())
      GTEST_SKIP() << "openocd is not installed (scripts/install-deps.sh installs it); the tests with OpenOCD as the "
                      "remote_bitbang client are skipped";
  }

  std::string board() const {
    return "idcode=0x" + hex8(kIdcode, "%08X") + ",usercode=0x" + hex8(kUsercode, "%08X") +
           ",board=" + folder_.file("board");
  }

  std::string write_file(const std::string& name, const std::string& text) const {
    std::ofstream(folder_.file(name)) << text;
    return folder_.file(name);
  }

  // Starts the server, runs OpenOCD with `commands` after the programmer's
  // configuration, and waits for the server to end with the session.
  PeerRun run(const std::vector<std::string>& commands) {
    PeerRun r;
    tools::BitbangServerProcess server({UPDATER_CLI_PROGRAM, board(), GetParam().fast}, folder_.path(), kStartTime);
    if (server.port() == 0) {
      ADD_FAILURE() << "the server did not say where it listens:\n" << server.process().err();
      return r;
    }
    const std::string config = write_file("programmer.cfg", tools::openocd_config(server.port(), kIdcode));
    r.openocd = tools::run_openocd(openocd_, config, commands, folder_.path(), kOpenocdTime);
    r.server_ended = server.process().finish(kEndTime);
    r.server_status = server.process().exit_status();
    r.server_err = server.process().err();
    return r;
  }

  testing::TempFolder folder_;
  std::string openocd_;
};

// Both ended as they should: OpenOCD quit the session, the server ended
// with it, with the link mode asked for.
void expect_clean_session(const PeerRun& r, bool fast) {
  EXPECT_TRUE(r.openocd.finished) << r.openocd.output;
  EXPECT_TRUE(r.server_ended) << r.server_err;
  EXPECT_EQ(r.server_status, 0) << r.server_err;
  EXPECT_THAT(r.server_err, updater::testing::ContainsRegex("remote-bitbang: the client at 127\\.0\\.0\\.1:[0-9]+ quit\n"));
  if (fast) {
    EXPECT_THAT(r.server_err, HasSubstr(", fast link\n"));
  }
  EXPECT_TRUE(tools::server_transfers(r.server_err).has_value()) << r.server_err;
}

TEST_P(OpenocdPeer, InitFindsTheFpgaTapAndItsIdcode) {
  const PeerRun r = run({"init", "scan_chain", "shutdown"});
  expect_clean_session(r, GetParam().fast);
  EXPECT_EQ(r.openocd.exit_status, 0) << r.openocd.output;
  EXPECT_THAT(r.openocd.output, HasSubstr("JTAG tap: fpga.tap tap/device found: 0x" + hex8(kIdcode)));
  EXPECT_THAT(r.openocd.output, Not(HasSubstr("Error")));
  // scan_chain: the tap, enabled, with the IDCODE found and the one expected.
  EXPECT_THAT(r.openocd.output, updater::testing::ContainsRegex("fpga\\.tap +Y +0x" + hex8(kIdcode) + " +0x" + hex8(kIdcode) +
                                                         " +8 +0x01 +0x03"));
}

TEST_P(OpenocdPeer, IrscanAndDrscanReadTheIdcodeAndTheUsercode) {
  const PeerRun r = run({"init", "irscan fpga.tap 0x0f", "echo \"IDCODE [drscan fpga.tap 32 0]\"",
                         "irscan fpga.tap 0x0e", "echo \"USERCODE [drscan fpga.tap 32 0]\"", "shutdown"});
  expect_clean_session(r, GetParam().fast);
  EXPECT_EQ(r.openocd.exit_status, 0) << r.openocd.output;
  EXPECT_THAT(r.openocd.output, HasSubstr("IDCODE " + hex8(kIdcode) + "\n"));
  EXPECT_THAT(r.openocd.output, HasSubstr("USERCODE " + hex8(kUsercode) + "\n"));
}

// SVF hex strings give the last bit shifted first; the UROW keeps bit i of
// the scan in byte i / 8, so the board's file holds the bytes reversed.
constexpr const char* kUrowHex = "0123456789ABCDEF0F1E2D3C4B5A6978";

std::vector<uint8_t> urow_bytes() {
  std::vector<uint8_t> bytes;
  const std::string hex = kUrowHex;
  for (std::size_t i = hex.size(); i >= 2; i -= 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i - 2, 2), nullptr, 16)));
  return bytes;
}

std::string svf_file(uint32_t expected_idcode) {
  return tools::checked_scans_svf({expected_idcode, kUsercode, kUrowHex});
}

TEST_P(OpenocdPeer, AnSvfFilePlaysWithoutMismatchAndItsUrowLandsInTheFpga) {
  const std::string svf = write_file("checks.svf", svf_file(kIdcode));
  const PeerRun r = run({"init", "svf -quiet " + svf, "shutdown"});
  expect_clean_session(r, GetParam().fast);
  EXPECT_EQ(r.openocd.exit_status, 0) << r.openocd.output;
  EXPECT_THAT(r.openocd.output, Not(HasSubstr("tdo check error")));
  EXPECT_THAT(r.openocd.output, HasSubstr("svf file programmed successfully"));
  EXPECT_EQ(testing::read_bytes(folder_.file("board/fpga-urow.bin")), urow_bytes());
}

TEST_P(OpenocdPeer, AWrongExpectedTdoIsReportedAsAMismatch) {
  const uint32_t wrong = kIdcode ^ 0x0001'0000;
  const std::string svf = write_file("wrong.svf", svf_file(wrong));
  const PeerRun r = run({"init", "svf -quiet " + svf, "shutdown"});
  EXPECT_TRUE(r.openocd.finished) << r.openocd.output;
  EXPECT_NE(r.openocd.exit_status, 0) << r.openocd.output;
  EXPECT_THAT(r.openocd.output, HasSubstr("tdo check error"));
  // What the FPGA gave, against what the file wanted.
  EXPECT_THAT(r.openocd.output, HasSubstr("READ = 0x" + hex8(kIdcode) + "\n"));
  EXPECT_THAT(r.openocd.output, HasSubstr("WANT = 0x" + hex8(wrong) + "\n"));
  EXPECT_THAT(r.openocd.output, Not(HasSubstr("svf file programmed successfully")));
  EXPECT_TRUE(r.server_ended) << r.server_err;
  EXPECT_EQ(r.server_status, 0) << r.server_err;
}

INSTANTIATE_TEST_SUITE_P(LinkModes, OpenocdPeer,
                         ::testing::Values(LinkModeCase{"standard", false}, LinkModeCase{"fast", true}),
                         [](const ::testing::TestParamInfo<LinkModeCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater
