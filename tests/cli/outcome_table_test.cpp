// Every operation the CLI offers, in both link modes, run clean and with a
// transfer lost at the operation's first, a middle and its very last
// transfer (in fast mode the final batch, sent as the operation ends): a run
// that lost one ends as a failure in every place that tells the outcome (the
// exit status, the status line, the outcome line and, on several
// programmers at once, the summary), with the same cause in each, and no
// text that only a success shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::CliResult;
using testing::run_cli;
using testing::split_lines;
using updater::testing::read_lines;
using updater::testing::TempFolder;

enum class Input { None, Dat, Spi, ErasedSpi, Upd };

struct Operation {
  const char* name;
  const char* board;                 // simulated board options
  std::vector<std::string> command;  // "@" stands for the input file, "%" for the output file
  Input input;
  const char* success;  // a text that only a successful run shows
  bool programmed_first = false;  // the FPGA must hold the design before
  bool gang = true;               // runs on several programmers at once too
};

const Operation kOperations[] = {
    {"program", updater::testing::kSmallPartOption, {"program", "@"}, Input::Dat, "status: Done... Success!"},
    {"verify", updater::testing::kSmallPartOption, {"verify", "@"}, Input::Dat, "status: Done... Success!", true},
    {"device_info", updater::testing::kSmallPartOption, {"engine", "-adevice_info", "@"}, Input::Dat,
     "status: Done... Success!"},
    {"idcode", "mode=jtag", {"idcode"}, Input::None, "FPGA ID Code: "},
    {"spi_id", "mode=jtag", {"spi-id"}, Input::None, "SPI Flash ID Code: ", false, false},
    {"chip_serial", "serial=A1", {"chip-serial"}, Input::None, "Chip serial: ", false, false},
    {"spi_verify", "mode=jtag", {"spi-verify", "@"}, Input::ErasedSpi, "SPI flash verified: "},
    {"spi_read", "jedec=0xEF4010", {"spi-read", "%", "--length", "3000"}, Input::None, "Read 3000 bytes", false, false},
    {"spi_write", "mode=jtag", {"spi-write", "@"}, Input::Spi, "status: Done..."},
    {"led", "mode=jtag", {"led", "on"}, Input::None, ": success", false, false},
    {"pins", "mode=jtag", {"pin", "tms", "0", "tck", "0"}, Input::None, ": success", false, false},
    {"fw_update", "mode=bootloader", {"fw-update", "@"}, Input::Upd, "Code started"},
};

struct Case {
  Operation op;
  bool fast;
};

void PrintTo(const Case& row, std::ostream* os) { *os << row.op.name << (row.fast ? " (fast link)" : " (standard link)"); }

std::vector<uint8_t> input_bytes(Input input) {
  switch (input) {
    case Input::Dat:
      return tools::build_dat(updater::testing::small_design());
    case Input::Spi:
      return updater::testing::random_bytes(5000, 7);
    case Input::ErasedSpi:
      return std::vector<uint8_t>(3000, 0xFF);
    case Input::Upd: {
      auto image = updater::testing::random_bytes(0x1800, 9);
      std::fill(image.begin(), image.begin() + 0x1000, uint8_t{0});
      return image;
    }
    case Input::None:
      break;
  }
  return {};
}

struct Transfers {
  int requests = 0;
  int replies = 0;
  bool ends_with_reply = false;
};

Transfers count(const std::vector<std::string>& trace) {
  Transfers t;
  for (const std::string& line : trace) (line[0] == '>' ? t.requests : t.replies)++;
  t.ends_with_reply = !trace.empty() && trace.back()[0] == '<';
  return t;
}

// "usb-updater: ...: failed: CAUSE" -> CAUSE.
std::string failure_cause(const std::string& outcome_line) {
  const std::size_t at = outcome_line.find(": failed: ");
  return at == std::string::npos ? "" : outcome_line.substr(at + 10);
}

class OutcomeTable : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Operation& op = GetParam().op;
    const std::string name = op.input == Input::Upd ? "input.upd" : op.input == Input::Dat ? "input.dat" : "input.spi";
    if (op.input != Input::None) input_ = folder_.write(name, input_bytes(op.input));
    if (op.programmed_first) {
      for (const char* board : {"board", "other"}) {
        const CliResult r = run_cli({"--sim=" + board_options("", board), "program", input_});
        ASSERT_EQ(r.status, 0) << r.err;
      }
    }
  }

  std::string board_options(const std::string& fault, const char* folder = "board") const {
    std::string options = std::string(GetParam().op.board) + ",board=" + folder_.file(folder);
    return fault.empty() ? options : options + "," + fault;
  }

  // The command on two programmers at once, the first with `fault`.
  CliResult run_on_two(const std::string& fault) {
    std::vector<std::string> args = {"--sim=" + board_options(fault), "--sim=" + board_options("", "other"), "--all"};
    if (GetParam().fast) args.push_back("--fast-link");
    for (const std::string& a : GetParam().op.command) args.push_back(a == "@" ? input_ : a);
    return run_cli(args);
  }

  // One run with a trace; `command` replaced by `list` when given.
  CliResult run(const std::string& fault, bool list = false) {
    std::vector<std::string> args = {"--sim=" + board_options(fault), "--trace", folder_.file("trace")};
    if (GetParam().fast) args.push_back("--fast-link");
    if (list) {
      args.push_back("list");
    } else {
      for (const std::string& a : GetParam().op.command)
        args.push_back(a == "@" ? input_ : a == "%" ? output() : a);
    }
    return run_cli(args);
  }

  std::string output() const { return folder_.file("out.bin"); }
  Transfers traced() const { return count(read_lines(folder_.file("trace"))); }

  TempFolder folder_;
  std::string input_;
};

TEST_P(OutcomeTable, ALostTransferFailsTheRunEverywhereAndShowsNoSuccess) {
  const Operation& op = GetParam().op;
  ASSERT_EQ(run("", true).status, 0);
  const Transfers connection = traced();

  const CliResult clean = run("");
  ASSERT_EQ(clean.status, 0) << clean.err;
  ASSERT_THAT(clean.out + clean.err, HasSubstr(op.success));
  ASSERT_THAT(split_lines(clean.err).back(), HasSubstr(": success"));
  const Transfers total = traced();
  ASSERT_GT(total.requests, connection.requests);
  std::filesystem::remove(output());

  const std::string last =
      total.ends_with_reply ? "drop_reply=" + std::to_string(total.replies) : "drop_request=" + std::to_string(total.requests);
  const struct {
    const char* what;
    std::string fault;
  } faults[] = {
      {"the first transfer", "drop_request=" + std::to_string(connection.requests + 1)},
      {"a middle transfer", "drop_request=" + std::to_string((connection.requests + total.requests + 1) / 2)},
      {"the last transfer", last},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(std::string(f.what) + ": " + f.fault);
    const CliResult r = run(f.fault);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(op.success)));
    const std::vector<std::string> err = split_lines(r.err);
    ASSERT_FALSE(err.empty());
    const std::string cause = failure_cause(err.back());
    EXPECT_THAT(cause, HasSubstr("the programmer did not answer (")) << err.back();
    // The status bar tells the same cause in the same words.
    EXPECT_THAT(r.err, HasSubstr("status: Failed: " + cause + "\n"));
    EXPECT_THAT(r.out, HasSubstr("Error: the programmer did not answer ("));
    EXPECT_FALSE(std::filesystem::exists(output()));

    // On two programmers at once the summary gives the faulty one's cause
    // in the same words, and the other one's success.
    if (!op.gang) continue;
    const CliResult two = run_on_two(f.fault);
    EXPECT_EQ(two.status, 1) << two.err;
    EXPECT_THAT(two.err, HasSubstr("failed: " + cause + "\n"));
    EXPECT_THAT(split_lines(two.err).back(), HasSubstr("on 2 programmers: failed on sim:0.0"));
    EXPECT_THAT(two.out + two.err, Not(HasSubstr("[sim:0.0] " + std::string(op.success))));
  }
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Operation& op : kOperations) {
    cases.push_back({op, false});
    // The bootloader has no pin stream: its link is standard only.
    if (std::string(op.board) != "mode=bootloader") cases.push_back({op, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Operations, OutcomeTable, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.op.name) + (param.param.fast ? "_fast" : "_standard");
                         });

}  // namespace
}  // namespace updater::cli
