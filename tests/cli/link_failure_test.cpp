// A programmer that is unplugged or loses one transfer in the middle of an
// operation: every operation the CLI offers ends as a failure that names the
// cause, sends nothing after the failed transfer, and leaves the board so
// that running the same command again succeeds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/engine.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_cli;
using updater::testing::read_lines;

// The smallest part, with an array, FlashROM pages and an NVM segment:
// program, verify and device_info run every kind of engine step (scans,
// status polls, row verify reads) in about 100 000 transfers.
std::vector<uint8_t> small_design() { return tools::build_dat(updater::testing::small_design()); }

struct Operation {
  const char* name;
  const char* board;    // simulated board options
  std::vector<std::string> command;  // "@" stands for the input file
  const char* success;  // a text that only a successful run shows
  std::vector<uint8_t> (*input)();
  bool needs_programmed_board;  // verify: the board must hold the design first
  // Rerun after every fault, or once after the last (an SPI update always
  // writes the whole flash area, seconds under the sanitizers).
  bool rerun_after_each_fault;
};

void PrintTo(const Operation& row, std::ostream* os) { *os << row.name; }

std::vector<uint8_t> spi_image() { return updater::testing::random_bytes(50000, 7); }
std::vector<uint8_t> upd_image() {
  auto image = updater::testing::random_bytes(0x2800, 9);
  std::fill(image.begin(), image.begin() + 0x1000, uint8_t{0});
  return image;
}
std::vector<uint8_t> no_input() { return {}; }

const Operation kOperations[] = {
    {"program", updater::testing::kSmallPartOption, {"program", "@"}, "status: Done... Success!", small_design, false, true},
    {"verify", updater::testing::kSmallPartOption, {"verify", "@"}, "status: Done... Success!", small_design, true, true},
    {"device_info", updater::testing::kSmallPartOption, {"engine", "-adevice_info", "@"}, "status: Done... Success!", small_design, false,
     true},
    {"spi_write", "mode=jtag", {"spi-write", "@"}, "status: Done...", spi_image, false, false},
    {"fw_update", "mode=bootloader", {"fw-update", "@"}, "Code started", upd_image, false, true},
    {"idcode", "mode=jtag", {"idcode"}, "FPGA ID Code: ", no_input, false, true},
};

struct Counts {
  int requests = 0;
  int replies = 0;
};

Counts count_transfers(const std::vector<std::string>& trace) {
  Counts c;
  for (const std::string& line : trace) (line[0] == '>' ? c.requests : c.replies)++;
  return c;
}

class LinkFailure : public ::testing::TestWithParam<Operation> {
 protected:
  // One run on the board folder, with extra board options and a trace.
  testing::CliResult run(const std::string& options) {
    const Operation& op = GetParam();
    std::vector<std::string> args = {"--sim=" + std::string(op.board) + ",board=" + folder_.file("board") +
                                         (options.empty() ? "" : "," + options),
                                     "--trace", folder_.file("trace")};
    // The engine reads an argument that begins with '/' as an option.
    const std::string file = op.command[0] == "engine" ? engine::engine_file_argument(input_) : input_;
    for (const std::string& a : op.command) args.push_back(a == "@" ? file : a);
    return run_cli(args);
  }
  std::vector<std::string> trace() const { return read_lines(folder_.file("trace")); }

  void SetUp() override {
    const Operation& op = GetParam();
    const std::string command = op.command[0];
    const std::string suffix = command == "fw-update" ? ".upd" : command == "spi-write" ? ".spi" : ".dat";
    if (op.input != no_input) input_ = folder_.write(std::string("input") + suffix, op.input());
    if (op.needs_programmed_board) {
      const auto r = run_cli({"--sim=" + std::string(op.board) + ",board=" + folder_.file("board"), "program", input_});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  updater::testing::TempFolder folder_;
  std::string input_;
};

TEST_P(LinkFailure, EndsTheOperationAsAFailureAndARerunSucceeds) {
  const Operation& op = GetParam();
  const auto clean = run("");
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_THAT(clean.out + clean.err, HasSubstr(op.success));
  const Counts total = count_transfers(trace());
  // The connection: the version request, and in JTAG programmer mode two
  // pin requests; the operation's own transfers follow.
  const int connection = std::string(op.board) == "mode=bootloader" ? 1 : 3;
  ASSERT_GT(total.requests, connection + 4);
  ASSERT_GT(total.replies, 2);

  const struct {
    const char* what;
    std::string option;
  } faults[] = {
      {"unplug early", "unplug_after=" + std::to_string(connection + 1)},
      {"unplug in the middle", "unplug_after=" + std::to_string(total.requests / 2)},
      {"unplug near the end", "unplug_after=" + std::to_string(total.requests - 1)},
      {"one dropped request", "drop_request=" + std::to_string(total.requests / 2 + 1)},
      {"one dropped reply", "drop_reply=" + std::to_string(std::max(2, total.replies / 2))},
      {"the board stops answering", "stall_after=" + std::to_string(total.requests / 2)},
  };
  const auto rerun_succeeds = [&] {
    const auto again = run("");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(again.out + again.err, HasSubstr(op.success));
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.what);
    const auto r = run(fault.option);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(op.success)));
    EXPECT_THAT(r.out, HasSubstr("Error: the programmer did not answer ("));

    // The failed transfer is the last one: nothing is attempted after it.
    const auto lines = trace();
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind(">!", 0) == 0 || line.rfind("<!", 0) == 0;
    });
    ASSERT_NE(failed, lines.end());
    EXPECT_EQ(failed + 1, lines.end());

    if (op.rerun_after_each_fault) rerun_succeeds();
  }
  if (!op.rerun_after_each_fault) rerun_succeeds();
}

INSTANTIATE_TEST_SUITE_P(Operations, LinkFailure, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& param) { return std::string(param.param.name); });

// What the reruns left on the boards is what the files hold.
TEST(LinkFailureRerun, LeavesTheFlashAndTheCodeMemoryWhole) {
  updater::testing::TempFolder folder;
  const std::string board = "board=" + folder.file("board");
  const auto image = spi_image();
  const std::string spi = folder.write("image.spi", image);
  EXPECT_EQ(run_cli({"--sim=unplug_after=20000," + board, "spi-write", spi}).status, 1);
  ASSERT_EQ(run_cli({"--sim=" + board, "spi-write", spi}).status, 0);
  const auto flash = updater::testing::read_bytes(folder.file("board/spi-flash.bin"));
  ASSERT_GE(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

  const auto code = upd_image();
  const std::string upd = folder.write("code.upd", code);
  EXPECT_EQ(run_cli({"--sim=mode=bootloader,drop_reply=40," + board, "fw-update", upd}).status, 1);
  ASSERT_EQ(run_cli({"--sim=mode=bootloader," + board, "fw-update", upd}).status, 0);
  const auto memory = updater::testing::read_bytes(folder.file("board/programmer-code.bin"));
  ASSERT_GE(memory.size(), code.size());
  EXPECT_TRUE(std::equal(code.begin() + 0x1000, code.end(), memory.begin() + 0x1000));
}

}  // namespace
}  // namespace updater::cli
