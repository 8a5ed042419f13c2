// Fast link mode against standard mode on simulated boards: the same jobs
// leave the same device contents and the same log, with far fewer
// transfers; standard mode's traffic stays what the programmer has always
// seen; a programmer that fills in only the first sample of a reply keeps
// standard mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "cli_run.h"
#include "engine/engine.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using testing::run_cli;
using testing::split_lines;

namespace fs = std::filesystem;

class Folder {
 public:
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() / ("fast_link_" + name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }

 private:
  fs::path path_;
};

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::map<std::string, std::vector<uint8_t>> folder_files(const std::string& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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
  tools::DesignOptions options;
  options.idcode = idcode;
  options.seed = seed;
  options.flashrom_mask = 0x81;
  options.nvm[0].present = true;
  options.nvm[0].segments = {{20 << 8, 64}};
  std::string error;
  const auto design = tools::make_design(options, error);
  EXPECT_TRUE(design) << error;
  return design ? tools::build_dat(*design) : std::vector<uint8_t>{};
}

struct Part {
  const char* name;
  const char* idcode;
};
const Part kParts[] = {{"family_a", "0x049011CF"}, {"family_b", "0x031921CF"}};

// Each step runs in both modes on boards of their own; the steps of a case
// run in order on the same board folder.
struct Step {
  std::vector<std::string> command;  // "@" the design, "@other" another design
  std::string board_options;         // added to the part's
  int status;
};
struct JobCase {
  const char* name;
  std::vector<Step> steps;
  // Short operations do not win back the self-check each run starts with.
  bool fewer_transfers;
};

const JobCase kJobs[] = {
    {"program_then_verify", {{{"program", "@"}, "", 0}, {{"verify", "@"}, "", 0}}, true},
    {"verify_fails_at_a_row", {{{"program", "@"}, "", 0}, {{"verify", "@"}, "verify_fail=300", 1}}, true},
    {"verify_of_another_design", {{{"program", "@"}, "", 0}, {{"verify", "@other"}, "", 1}}, true},
    {"busy_polls", {{{"program", "@"}, "status_busy=3,erase_busy=40,nvm_busy=5", 0}}, true},
    {"device_info", {{{"program", "@"}, "", 0}, {{"engine", "-adevice_info", "@"}, "", 0}}, true},
    {"idcode_and_flash_reads",
     {{{"idcode"}, "serial=SN-0042", 0}, {{"chip-serial"}, "", 0}, {{"spi-id"}, "", 0}},
     false},
};

class FastLink : public ::testing::TestWithParam<std::tuple<Part, JobCase>> {};

TEST_P(FastLink, LeavesTheDeviceAndTheLogAsStandardModeDoesInFewerTransfers) {
  const auto& [part, job] = GetParam();
  Folder folder(std::string(part.name) + "_" + job.name);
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
  if (job.fewer_transfers) {
    EXPECT_LT(transfers[1] * 2, transfers[0]) << "fast " << transfers[1] << ", standard " << transfers[0];
  }
}

INSTANTIATE_TEST_SUITE_P(JobsAndParts, FastLink, ::testing::Combine(::testing::ValuesIn(kParts), ::testing::ValuesIn(kJobs)),
                         [](const ::testing::TestParamInfo<std::tuple<Part, JobCase>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" + std::get<1>(param.param).name;
                         });

TEST(FastLinkSpiUpdate, WritesTheSameFlashInFewerTransfers) {
  Folder folder("spi");
  std::mt19937 gen(5);
  std::vector<uint8_t> image(30000);
  for (uint8_t& b : image) b = static_cast<uint8_t>(gen());
  const std::string spi = folder.write("image.spi", image);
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
  Folder folder("golden");
  tools::DesignOptions options;
  options.idcode = 0x049011CF;
  options.flashrom_mask = 0x81;
  options.nvm[0].present = true;
  options.nvm[0].segments = {{16 << 8, 64}};
  std::string error;
  const auto design = tools::make_design(options, error);
  ASSERT_TRUE(design) << error;
  const std::string dat = folder.write("golden.dat", tools::build_dat(*design));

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
  Folder folder("self_check");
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
