// The bash completion for usb-updater, run by bash on a command line being
// typed: COMP_WORDS as bash splits it, the last word being completed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/commands.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/run_program.h"

namespace updater::cli {
namespace {

// A folder with one file and one subfolder, for the file name completions.
struct CompletionFolder {
  CompletionFolder() {
    folder.make_folder("sub");
    folder.write_text("image.spi", "x");
  }
  updater::testing::TempFolder folder;
};

// The words the completion offers for `words`, sorted.
std::vector<std::string> complete(const std::vector<std::string>& words) {
  static const CompletionFolder completion;
  const std::string script =
      "source \"$1\" && cd \"$2\" && shift 2 && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)) && "
      "_usb_updater && printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::vector<std::string> args{"/bin/bash", "-c", script, "bash", UPDATER_BASH_COMPLETION, completion.folder.path().string()};
  args.insert(args.end(), words.begin(), words.end());
  const updater::testing::ProgramRun run = updater::testing::run_program(args, updater::testing::current_environment());
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> offered;
  for (const std::string& line : testing::split_lines(run.out))
    if (!line.empty()) offered.push_back(line);
  std::sort(offered.begin(), offered.end());
  return offered;
}

// The completion is a bash script, run by a real bash: none on Windows,
// which gets no completion with the tool.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "no bash to run the completion on Windows";
#endif
  }
};

TEST_F(Completion, OffersEveryCommandAsTheFirstWord) {
  std::vector<std::string> expected{"help", "version"};
  for (const Command& command : commands()) expected.emplace_back(command.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(complete({"usb-updater", ""}), expected);
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;  // the command line, the last word being typed
  std::vector<std::string> offered;
};

class CompletionOffers : public Completion, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionOffers, WhatFitsThePlace) { EXPECT_EQ(complete(GetParam().words), GetParam().offered); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionOffers,
    ::testing::Values(
        CompletionCase{"option_start", {"usb-updater", "--t"}, {"--trace"}},
        CompletionCase{"options_after_command", {"usb-updater", "list", "--"},
                       {"--device", "--help", "--sim", "--trace", "--version"}},
        CompletionCase{"remote_bitbang_options", {"usb-updater", "remote-bitbang", "--port", "0", "--"},
                       {"--device", "--help", "--listen", "--port", "--sim", "--trace", "--version"}},
        CompletionCase{"command_after_options", {"usb-updater", "--sim", "--device", "sim:0", "id"}, {"idcode"}},
        CompletionCase{"trace_file", {"usb-updater", "--trace", "im"}, {"image.spi"}},
        // bash splits words at '=' and ':'
        CompletionCase{"trace_file_after_equals", {"usb-updater", "--trace", "=", "im"}, {"image.spi"}},
        CompletionCase{"command_after_sim_options",
                       {"usb-updater", "--sim", "=", "board", "=", "/tmp/b", "spi-write", ""},
                       {"image.spi", "sub"}},
        CompletionCase{"command_after_device_path", {"usb-updater", "--device", "sim", ":", "0.1", "id"}, {"idcode"}},
        CompletionCase{"no_sim_option_keys", {"usb-updater", "--sim", "=", ""}, {}},
        CompletionCase{"command_file", {"usb-updater", "--trace", "t", "spi-write", ""}, {"image.spi", "sub"}},
        CompletionCase{"one_file_only", {"usb-updater", "fw-update", "image.spi", ""}, {}},
        CompletionCase{"engine_file_after_option", {"usb-updater", "engine", "-aprogram", "i"}, {"image.spi"}},
        CompletionCase{"no_argument", {"usb-updater", "idcode", ""}, {}},
        CompletionCase{"led_state", {"usb-updater", "led", ""}, {"off", "on"}},
        CompletionCase{"pin_name", {"usb-updater", "pin", "tms", "0", "t"}, {"tck", "tdi", "tms"}},
        CompletionCase{"pin_level", {"usb-updater", "pin", "tck", ""}, {"0", "1"}},
        CompletionCase{"spi_read_file", {"usb-updater", "spi-read", "im"}, {"image.spi"}},
        CompletionCase{"spi_read_options", {"usb-updater", "spi-read", "out.bin", "--o"}, {"--offset"}},
        CompletionCase{"spi_read_no_number", {"usb-updater", "spi-read", "--length", ""}, {}},
        CompletionCase{"spi_read_file_after_number", {"usb-updater", "spi-read", "--offset", "=", "16", ""},
                       {"image.spi", "sub"}},
        CompletionCase{"spi_verify_options", {"usb-updater", "spi-verify", "image.spi", "--p"}, {"--padding"}},
        CompletionCase{"spi_write_options", {"usb-updater", "spi-write", "image.spi", "--ve"},
                       {"--verify", "--version"}}),
    [](const ::testing::TestParamInfo<CompletionCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater::cli
