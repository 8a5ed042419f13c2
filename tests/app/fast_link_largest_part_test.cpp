// "Update FPGA Code" of the largest part (7844 rows) in both link modes, each
// on a board of its own: fast mode leaves the board as standard mode does,
// in under half the transfers, and sends no request of one pin byte after
// the rows' status reads (the batch after a status read is cut where its
// scan ends, so the bytes before the next wait fill whole requests).
//
// A program of the largest part takes long under the sanitizers, so the
// test runs in optimised builds without them (the release stage's tests);
// the link and the engine are the same code on Windows, where it is left
// out too.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/sim_fixture.h"
#include "tools/dat_design.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLargestPart = 0x0274E1CF;
constexpr uint32_t kLargestPartRows = 7844;

struct ProgramRun {
  bool ok = false;
  uint64_t transfers = 0;
  uint64_t one_byte_requests = 0;  // pin-stream requests of a single pin byte
  std::map<std::string, std::vector<uint8_t>> board;
};

ProgramRun program(const std::string& dat, const fs::path& folder, bool fast) {
  ProgramRun run;
  testing::SimRig rig("idcode=0x0274E1CF,board=" + folder.string());
  TMainForm& form = rig.form();
  form.set_fast_link(fast);
  // The rig keeps every trace line; this run only counts them.
  form.session().link().set_trace([&run](std::string_view line) {
    if (line.rfind("> 01 18 01 ", 0) == 0) ++run.one_byte_requests;
  });
  const LinkCounters before = form.session().link().counters();
  run.one_byte_requests = 0;
  run.ok = rig.run_job(dat, true).succeeded();
  const LinkCounters& after = form.session().link().counters();
  run.transfers = after.requests + after.replies - before.requests - before.replies;
  EXPECT_EQ(rig.board->save().cause(), "");
  for (const auto& entry : fs::directory_iterator(folder))
    run.board[entry.path().filename().string()] = testing::read_bytes(entry.path().string());
  return run;
}

TEST(FastLinkLargestPart, ProgramsTheBoardAsStandardModeDoesWithoutOneByteRequests) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__) || defined(_WIN32)
  GTEST_SKIP() << "runs in optimised builds without sanitizers";
#endif
  testing::TempFolder folder;
  tools::DesignOptions options;
  options.idcode = kLargestPart;
  const auto design = tools::make_design(options);
  ASSERT_TRUE(design) << design.cause();
  const std::string dat = folder.write("largest.dat", tools::build_dat(*design));

  const ProgramRun standard = program(dat, folder.path() / "standard", false);
  const ProgramRun fast = program(dat, folder.path() / "fast", true);
  ASSERT_TRUE(standard.ok);
  ASSERT_TRUE(fast.ok);
  EXPECT_FALSE(standard.board.empty());
  EXPECT_TRUE(fast.board == standard.board);
  EXPECT_LT(fast.transfers * 2, standard.transfers) << "fast " << fast.transfers << ", standard " << standard.transfers;
  // Cut after the status read's last sample, one request of a single pin
  // byte went out before the next row's first wait, row after row.
  EXPECT_LT(fast.one_byte_requests * 100, kLargestPartRows) << fast.one_byte_requests;
}

}  // namespace
}  // namespace updater
