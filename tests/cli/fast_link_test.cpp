// Fast link mode against standard mode on simulated boards: the same jobs
// leave the same device contents and the same log, with far fewer
// transfers; standard mode's traffic stays what the programmer has always
// seen; a programmer that fills in only the first sample of a reply keeps
// standard mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/engine.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using testing::run_cli;
using testing::split_lines;
using updater::testing::read_lines;
using updater::testing::TempFolder;

namespace fs = std::filesystem;

std::map<std::string, std::vector<uint8_t>> folder_files(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    files[entry.path().filename().string()] = updater::testing::read_bytes(entry.path().string());
  }
  return files;
}

// The log without the lines only fast mode writes.
std::vector<std::string> log_without_mode_lines(const std::string& out) {
  std::vector<std::string> lines;
  for (const std::string& line : split_lines(out))
    if (line != "Fast link mode: on." && line != "Link mode: fast") lines.push_back(line);
  return lines;
}

std::vector<uint8_t> design_dat(uint32_t idcode, uint64_t seed) {
  return tools::build_dat(updater::testing::small_design(seed, idcode));
}

struct Part {
  const char* name;
  const char* idcode;
};

void PrintTo(const Part& row, std::ostream* os) { *os << row.name; }
const Part kParts[] = {{"family_a", "0x049011CF"}, {"family_b", "0x031921CF"}};

// Each step runs in both modes on boards of their own; the steps of a case
// run in order on the same board folder.
struct Step {
  std::vector<std::string> command;  // "@" the design, "@other" another design
  std::string board_options;         // added to the part's
  int status;
};
// Every run begins with fast mode's self-check, which even short
// operations win back.
struct JobCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const JobCase& row, std::ostream* os) { *os << row.name; }

const JobCase kJobs[] = {
    {"program_then_verify", {{{"program", "@"}, "", 0}, {{"verify", "@"}, "", 0}}},
    {"verify_fails_at_a_row", {{{"program", "@"}, "", 0}, {{"verify", "@"}, "verify_fail=300", 1}}},
    {"verify_of_another_design", {{{"program", "@"}, "", 0}, {{"verify", "@other"}, "", 1}}},
    {"busy_polls", {{{"program", "@"}, "status_busy=3,erase_busy=40,nvm_busy=5", 0}}},
    {"device_info", {{{"program", "@"}, "", 0}, {{"engine", "-adevice_info", "@"}, "", 0}}},
    {"idcode_and_flash_reads", {{{"idcode"}, "serial=SN-0042", 0}, {{"chip-serial"}, "", 0}, {{"spi-id"}, "", 0}}},
};

class FastLink : public ::testing::TestWithParam<std::tuple<Part, JobCase>> {};

TEST_P(FastLink, LeavesTheDeviceAndTheLogAsStandardModeDoesInFewerTransfers) {
  const auto& [part, job] = GetParam();
  TempFolder folder;
  const uint32_t idcode = static_cast<uint32_t>(std::stoul(part.idcode, nullptr, 16));
  const std::string design = engine::engine_file_argument(folder.write("design.dat", design_dat(idcode, 1)));
  const std::string other = engine::engine_file_argument(folder.write("other.dat", design_dat(idcode, 2)));

  std::size_t transfers[2] = {0, 0};
  std::vector<std::string> logs[2];
  for (int fast = 0; fast < 2; ++fast) {
    const std::string board = folder.file(fast ? "fast" : "standard");
    for (const Step& step : job.steps) {
      std::vector<std::string> args = {"--sim=idcode=" + std::string(part.idcode) + ",board=" + board +
                                           (step.board_options.empty() ? "" : "," + step.board_options),
                                       "--trace", folder.file("trace")};
      if (fast) args.push_back("--fast-link");
      for (const std::string& a : step.command) args.push_back(a == "@" ? design : a == "@other" ? other : a);
      const auto r = run_cli(args);
      EXPECT_EQ(r.status, step.status) << (fast ? "fast: " : "standard: ") << r.err;
      if (fast) {
        EXPECT_THAT(r.out, HasSubstr("Fast link mode: on."));
      }
      const auto log = log_without_mode_lines(r.out);
      logs[fast].insert(logs[fast].end(), log.begin(), log.end());
      transfers[fast] += read_lines(folder.file("trace")).size();
    }
  }
  EXPECT_EQ(logs[1], logs[0]);
  EXPECT_EQ(folder_files(folder.file("fast")), folder_files(folder.file("standard")));
  EXPECT_LT(transfers[1] * 2, transfers[0]) << "fast " << transfers[1] << ", standard " << transfers[0];
}

INSTANTIATE_TEST_SUITE_P(JobsAndParts, FastLink, ::testing::Combine(::testing::ValuesIn(kParts), ::testing::ValuesIn(kJobs)),
                         [](const ::testing::TestParamInfo<std::tuple<Part, JobCase>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

TEST(FastLinkSpiUpdate, WritesTheSameFlashInFewerTransfers) {
  TempFolder folder;
  const std::string spi = folder.write("image.spi", updater::testing::random_bytes(30000, 5));
  std::size_t transfers[2];
  for (int fast = 0; fast < 2; ++fast) {
    std::vector<std::string> args = {"--sim=board=" + folder.file(fast ? "fast" : "standard"), "--trace",
                                     folder.file("trace"), "spi-write", spi};
    if (fast) args.push_back("--fast-link");
    const auto r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    transfers[fast] = read_lines(folder.file("trace")).size();
  }
  EXPECT_EQ(folder_files(folder.file("fast")), folder_files(folder.file("standard")));
  EXPECT_LT(transfers[1], transfers[0]);
}

// Standard mode sends what the programmer has always been sent, byte for
// byte: the traces of a JTAG ID read and of a whole "Update FPGA Code" of a
// small design, as recorded before fast mode existed.
TEST(StandardLink, TrafficIsUnchanged) {
  const auto fnv1a = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c; in.get(c);) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return h;
  };
  TempFolder folder;
  const std::string dat = folder.write("golden.dat", design_dat(updater::testing::kSmallPart, 1));

  struct Case {
    std::vector<std::string> args;
    std::size_t lines;
    uint64_t digest;
  };
  const Case cases[] = {
      {{"--sim", "idcode"}, 119, 0x41424224F0535285ull},
      {{"--sim=idcode=0x049011CF", "program", dat}, 101276, 0x8178CB9EC85C5977ull},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, {"--trace", folder.file("trace")});
    const auto r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_lines(folder.file("trace")).size(), c.lines) << c.args.back();
    EXPECT_EQ(fnv1a(folder.file("trace")), c.digest) << c.args.back();
  }
}

// A programmer whose replies hold only the first pin byte's sample would
// read every other sample as 0: the self-check finds it and the run goes on
// in standard mode, with the standard traffic.
TEST(FastLinkSelfCheck, AProgrammerWithOneSamplePerReplyStaysInStandardMode) {
  TempFolder folder;
  const auto r = run_cli({"--sim=reply_samples=first", "--fast-link", "--trace", folder.file("fast"), "idcode"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Fast link mode is not available on this programmer (its replies do not carry a sample for every pin "
            "byte); it stays in standard mode.\nFPGA ID Code: 023261CF\n");
  EXPECT_THAT(r.err, HasSubstr(", standard link"));
  ASSERT_EQ(run_cli({"--sim=reply_samples=first", "--trace", folder.file("standard"), "idcode"}).status, 0);
  // After the self-check, the read is the standard one.
  const auto fast = read_lines(folder.file("fast"));
  const auto standard = read_lines(folder.file("standard"));
  ASSERT_GT(fast.size(), standard.size());
  EXPECT_TRUE(std::equal(standard.end() - (83 + 32), standard.end(), fast.end() - (83 + 32)));
}

}  // namespace
}  // namespace updater::cli
