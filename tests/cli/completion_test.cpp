// The bash completion for usb-updater, run by bash on a command line being
// typed: COMP_WORDS as bash splits it, the last word being completed. What
// it offers is held against what the command line's parser takes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "engine/engine.h"
#include "sim/board.h"
#include "support/cli_run.h"
#include "support/files.h"
#include "support/run_program.h"

namespace updater::cli {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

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

// ---- what completion offers against what the parser knows ------------------------------

// The global options as the parser knows them, and those of `command`;
// those that begin with `prefix`.
std::vector<std::string> known_options(const std::string& command, const std::string& prefix) {
  std::vector<std::string> names;
  const auto add = [&](const char* name) {
    if (name && std::string(name).rfind(prefix, 0) == 0) names.emplace_back(name);
  };
  for (const GlobalOption& option : global_options()) {
    add(option.name);
    add(option.alias);
  }
  for (const CommandOption& option : command_options())
    if (command == option.command) add(option.name);
  std::sort(names.begin(), names.end());
  return names;
}

// The parser takes `option` in this place: after `command`, with a value
// where it needs one.
bool parser_takes(const std::string& command, const std::string& option) {
  std::vector<std::string> argv{"usb-updater"};
  if (!command.empty()) argv.push_back(command);
  argv.push_back(option);
  argv.push_back("1");  // a value, or the command's argument
  return parse_arguments(argv).ok();
}

TEST_F(Completion, OffersEveryOptionTheParserTakesBeforeTheCommand) {
  EXPECT_EQ(complete({"usb-updater", "-"}), known_options("", "-"));
  for (const std::string& option : complete({"usb-updater", "-"})) EXPECT_TRUE(parser_takes("", option)) << option;
}

TEST_F(Completion, OffersEveryOptionTheParserTakesAfterEachCommand) {
  for (const Command& command : commands()) {
    if (command.input == Input::EngineArgs) continue;  // its arguments are the engine's
    const std::vector<std::string> offered = complete({"usb-updater", command.name, "-"});
    EXPECT_EQ(offered, known_options(command.name, "-")) << command.name;
    for (const std::string& option : offered) EXPECT_TRUE(parser_takes(command.name, option)) << command.name << " " << option;
  }
}

// An option's value, given apart, is not taken for the command.
TEST_F(Completion, AnOptionsValueIsNotTheCommand) {
  for (const GlobalOption& option : global_options()) {
    if (option.value != OptionValue::Required) continue;
    EXPECT_EQ(complete({"usb-updater", option.name, "x", "id"}), std::vector<std::string>{"idcode"}) << option.name;
    const std::vector<std::string> value = complete({"usb-updater", option.name, ""});
    if (option.kind == ValueKind::File)
      EXPECT_EQ(value, (std::vector<std::string>{"image.spi", "sub"})) << option.name;
    else
      EXPECT_EQ(value, std::vector<std::string>{}) << option.name;
  }
  for (const CommandOption& option : command_options()) {
    if (!option.value_name) continue;
    EXPECT_EQ(complete({"usb-updater", option.command, option.name, ""}), std::vector<std::string>{}) << option.name;
    EXPECT_THAT(complete({"usb-updater", option.command, option.name, "1", "-"}), Contains(std::string(option.name)))
        << option.name;
  }
}

TEST_F(Completion, OffersTheEnginesActions) {
  std::vector<std::string> actions;
  for (const char* name : engine::action_names()) actions.push_back(std::string("-a") + name);
  std::sort(actions.begin(), actions.end());
  EXPECT_EQ(complete({"usb-updater", "--sim", "engine", "-a"}), actions);
  EXPECT_THAT(complete({"usb-updater", "engine", "-"}), Contains("-h"));
  EXPECT_EQ(complete({"usb-updater", "engine", "-averify", "-aread_u"}), std::vector<std::string>{"-aread_usercode"});
}

// The keys of --sim are those the simulated board asks for, each one
// documented in --help; the key after the last comma is completed.
TEST_F(Completion, OffersTheSimulatedBoardsKeys) {
  std::vector<std::string> keys;
  for (const std::string& key : sim::Board::option_keys()) {
    keys.push_back(key + "=");
    EXPECT_THAT(sim::Board::options_help(), HasSubstr("  " + key + "=")) << key;
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(complete({"usb-updater", "--sim", "=", ""}), keys);
  EXPECT_EQ(complete({"usb-updater", "--sim", "=", "bo"}), (std::vector<std::string>{"board=", "board_lock="}));
  EXPECT_EQ(complete({"usb-updater", "--sim", "=", "mode", "=", "jtag,usb"}), std::vector<std::string>{"jtag,usb_serial="});
  EXPECT_EQ(complete({"usb-updater", "--sim", "=", "mode", "=", "jt"}), std::vector<std::string>{});  // a value
  EXPECT_EQ(complete({"usb-updater", "--sim", "=", "idcode", "=", "0x1", "id"}), std::vector<std::string>{"idcode"});
}

// What completion offers after led and pin is what those commands take.
TEST_F(Completion, OffersWhatLedAndPinTake) {
  const Command* led = find_command("led");
  const Command* pin = find_command("pin");
  ASSERT_TRUE(led && pin);
  for (const std::string& state : complete({"usb-updater", "led", ""})) {
    const Status checked = led->check({state});
    EXPECT_TRUE(checked) << state << ": " << checked.cause();
  }
  for (const std::string& name : complete({"usb-updater", "pin", ""})) {
    for (const std::string& level : complete({"usb-updater", "pin", name, ""})) {
      const Status checked = pin->check({name, level});
      EXPECT_TRUE(checked) << name << " " << level << ": " << checked.cause();
    }
  }
}

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;  // the command line, the last word being typed
  std::vector<std::string> offered;
};

void PrintTo(const CompletionCase& row, std::ostream* os) { *os << row.name; }

class CompletionOffers : public Completion, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionOffers, WhatFitsThePlace) { EXPECT_EQ(complete(GetParam().words), GetParam().offered); }

INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionOffers,
    ::testing::Values(
        CompletionCase{"option_start", {"usb-updater", "--t"}, {"--trace"}},
        CompletionCase{"json_after_list", {"usb-updater", "list", "--j"}, {"--json"}},
        CompletionCase{"short_options", {"usb-updater", "-q", "--f"}, {"--fast-link"}},
        CompletionCase{"remote_bitbang_options", {"usb-updater", "remote-bitbang", "--port", "0", "--l"}, {"--listen"}},
        CompletionCase{"command_after_options", {"usb-updater", "--sim", "--device", "sim:0", "id"}, {"idcode"}},
        CompletionCase{"trace_file", {"usb-updater", "--trace", "im"}, {"image.spi"}},
        // bash splits words at '=' and ':'
        CompletionCase{"trace_file_after_equals", {"usb-updater", "--trace", "=", "im"}, {"image.spi"}},
        CompletionCase{"command_after_sim_options",
                       {"usb-updater", "--sim", "=", "board", "=", "/tmp/b", "spi-write", ""},
                       {"image.spi", "sub"}},
        CompletionCase{"command_after_device_path", {"usb-updater", "--device", "sim", ":", "0.1", "id"}, {"idcode"}},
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
                       {"--verbose", "--verify", "--version"}},
        // A lone '+' begins the next step: a command, then what it takes.
        CompletionCase{"command_after_plus", {"usb-updater", "program", "top.dat", "+", "chip-s"}, {"chip-serial"}},
        CompletionCase{"step_file", {"usb-updater", "idcode", "+", "spi-write", "im"}, {"image.spi"}},
        CompletionCase{"step_after_engine", {"usb-updater", "engine", "-aprogram", "top.dat", "+", "id"}, {"idcode"}},
        CompletionCase{"step_options", {"usb-updater", "idcode", "+", "spi-write", "image.spi", "--veri"},
                       {"--verify"}}),
    [](const ::testing::TestParamInfo<CompletionCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace updater::cli
