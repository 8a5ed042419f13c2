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

// Fast mode ends the update's AAI chain after the last 32-byte block of the
// image that is not all 0xFF: the flash ends as standard mode leaves it, the
// status texts are the same and the progress still ends at 100, and the
// update costs about the erase and one request a block written. The floor
// is counted from a standard trace: its transfers up to the first block
// write (connection, erase and the first 32 bytes as words), plus one for
// each block from 32 to the last that is not erased. Standard mode writes
// every block whatever the image, so it runs once, on the first image (the
// images are rows of one test for that); the flash it leaves for another
// image is that one's bytes, 0xFF after them.
struct SpiImageCase {
  const char* name;
  std::vector<uint8_t> image;
};

std::vector<uint8_t> with_bytes_at(std::vector<uint8_t> image, std::size_t at, std::vector<uint8_t> bytes) {
  if (image.size() < at + bytes.size()) image.resize(at + bytes.size(), 0xFF);
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

const SpiImageCase kSpiImages[] = {
    {"random_64k", updater::testing::random_bytes(0x10000, 5)},
    {"ends_inside_a_block", updater::testing::random_bytes(30001, 6)},
    // An erased block inside the image is written too: the chain cannot skip it.
    {"erased_gap_then_one_byte", with_bytes_at(updater::testing::random_bytes(0x2000, 7), 0x9FFF, {0x00})},
    {"erased_tail_in_the_file", with_bytes_at(updater::testing::random_bytes(0x1000, 8), 0x1000,
                                              std::vector<uint8_t>(0x8000, 0xFF))},
    {"only_the_first_words", {0x12, 0x34}},
    {"erased_after_the_first_words", with_bytes_at(std::vector<uint8_t>(0x10000, 0xFF), 31, {0x5A})},
};

bool is_block_write(const std::string& line) { return line.rfind("> 01 18 00 ", 0) == 0; }

// The blocks from 32 up to the last one of the image that is not all 0xFF.
std::size_t blocks_to_write(const std::vector<uint8_t>& image) {
  std::size_t end = std::min<std::size_t>(image.size(), 0x1C0000);
  while (end > 32 && std::all_of(image.begin() + static_cast<std::ptrdiff_t>((end - 1) / 32 * 32),
                                 image.begin() + static_cast<std::ptrdiff_t>(end), [](uint8_t b) { return b == 0xFF; }))
    end = (end - 1) / 32 * 32;
  return end <= 32 ? 0 : (end - 1) / 32;
}

struct SpiWriteRun {
  std::vector<std::string> trace;
  std::vector<std::string> statuses;
  std::map<std::string, std::vector<uint8_t>> board;
};

SpiWriteRun spi_write(const TempFolder& folder, const std::string& name, const std::vector<uint8_t>& image,
                      bool fast) {
  SpiWriteRun run;
  const std::string spi = folder.write(name + ".spi", image);
  std::vector<std::string> args = {"--sim=board=" + folder.file(name), "--trace", folder.file(name + ".trace"),
                                   "spi-write", spi};
  if (fast) args.push_back("--fast-link");
  const auto r = run_cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("progress: 100%\nstatus: Done...\n")) << name;
  run.trace = read_lines(folder.file(name + ".trace"));
  for (const std::string& line : split_lines(r.err))
    if (line.rfind("status: ", 0) == 0) run.statuses.push_back(line);
  run.board = folder_files(folder.file(name));
  return run;
}

TEST(FastLinkSpiUpdate, WritesTheSameFlashUpToTheLastUnerasedBlock) {
  TempFolder standard_folder;
  const SpiWriteRun standard = spi_write(standard_folder, "standard", kSpiImages[0].image, false);
  EXPECT_EQ(std::count_if(standard.trace.begin(), standard.trace.end(), is_block_write), 0x1C0000 / 32 - 1);
  const auto first_block = std::find_if(standard.trace.begin(), standard.trace.end(), is_block_write);
  const auto before_blocks = static_cast<double>(first_block - standard.trace.begin());

  for (const SpiImageCase& c : kSpiImages) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const SpiWriteRun fast = spi_write(folder, "fast", c.image, true);

    std::map<std::string, std::vector<uint8_t>> expected = standard.board;
    std::vector<uint8_t>& flash = expected["spi-flash.bin"];
    ASSERT_GE(flash.size(), 0x1C0000u);
    std::fill(flash.begin(), flash.begin() + 0x1C0000, uint8_t{0xFF});
    std::copy(c.image.begin(), c.image.end(), flash.begin());
    EXPECT_EQ(fast.board, expected);
    EXPECT_EQ(fast.statuses, standard.statuses);

    const std::size_t blocks = blocks_to_write(c.image);
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(fast.trace.begin(), fast.trace.end(), is_block_write)), blocks);
    const double floor = before_blocks + static_cast<double>(blocks);
    EXPECT_LE(static_cast<double>(fast.trace.size()), 1.05 * floor) << "fast " << fast.trace.size() << ", floor " << floor;
  }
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
