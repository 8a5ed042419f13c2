// "Update FPGA Code", "Verify FPGA Code" and the device report, from the
// window over the real HID path to a simulated board, on the smallest part of
// each family, with plain and encrypted designs, in both link modes; then
// what the simulated FPGA holds is compared with the design the DAT file was
// made from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "support/files.h"
#include "support/sim_fixture.h"
#include "tools/dat_design.h"

namespace program_test {
namespace {

using updater::sim::FpgaFamily;
using updater::sim::FpgaMemory;
using updater::tools::Design;
using updater::tools::DesignOptions;
using updater::tools::NvmSegment;

constexpr uint32_t kSmallA = 0x049011CF;  // 625 rows x 2 column blocks
constexpr uint32_t kSmallB = 0x031921CF;  // 1244 rows x 3 column blocks

struct JobCase {
  const char* name;
  uint32_t idcode;
  bool encrypted;
};

void PrintTo(const JobCase& row, std::ostream* os) { *os << row.name; }

std::string hex_bytes(const uint8_t* bytes, std::size_t n) {
  std::string out;
  char one[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(one, sizeof one, i ? " %02X" : "%02X", bytes[i]);
    out += one;
  }
  return out;
}

DesignOptions options_for(const JobCase& c) {
  DesignOptions o;
  o.idcode = c.idcode;
  o.seed = 7;
  o.encrypted_array = c.encrypted;
  o.flashrom_mask = 0x81;
  o.encrypted_flashrom = c.encrypted;
  if (c.idcode == kSmallB) {
    o.nvm[0].present = true;
    o.nvm[0].encrypted = c.encrypted;
    o.nvm[0].segments = {NvmSegment{12 << 8, 64}, NvmSegment{30 << 8, 32}};
    o.nvm[1].present = !c.encrypted;
    o.nvm[1].access = 6;
    o.nvm[1].segments = {NvmSegment{50 << 8, 32}};
  }
  if (!c.encrypted) {
    // A pass key and a lock that protects the array behind it (security
    // register bits 12 and 13 of the settings; the lock starts at bit 12 of
    // them on family A).
    o.security = true;
    o.user_lock = c.idcode == kSmallB ? 0x003000 : 0x003;
    o.silsig = 0x5A17C0DE;
  }
  return o;
}

class FpgaJob : public ::testing::TestWithParam<std::tuple<JobCase, bool>> {
 protected:
  FpgaJob() : design(make()), rig(board_options()) {
    rig.form().session().link().set_trace(nullptr);  // hundreds of thousands of transfers
    if (fast_link()) rig.form().set_fast_link(true);
    path = folder.write(std::string(job().name) + ".dat", updater::tools::build_dat(design));
  }

  static const JobCase& job() { return std::get<0>(GetParam()); }
  static bool fast_link() { return std::get<1>(GetParam()); }

  Design make() const {
    auto d = updater::tools::make_design(options_for(job()));
    if (!d) throw std::runtime_error(d.cause());
    return *d;
  }

  // An encrypted design needs the device's AES key and a lock that allows
  // encrypted programming of what the design carries.
  std::string board_options() const {
    char idcode[12];
    std::snprintf(idcode, sizeof idcode, "0x%08X", job().idcode);
    std::string options = std::string("idcode=") + idcode;
    if (job().encrypted) {
      const FpgaFamily family = job().idcode == kSmallB ? FpgaFamily::B : FpgaFamily::A;
      const bool nvm0 = family == FpgaFamily::B;
      char lock[16];
      std::snprintf(lock, sizeof lock, "0x%X",
                    updater::tools::lock_enabling_encryption(family, true, true, nvm0, false));
      options += ",aes_key=" + updater::sim::cipher::key_hex(design.aes_key) + ",lock=" + lock;
    }
    return options;
  }

  // Runs a window job started by `action`; the engine's error code.
  int window_job(const char* action) {
    rig.form().actions.execute(action);
    rig.app->CForm.Timer1.tick();
    return rig.form().session().engine().error_code();
  }

  bool logged(const std::string& line) const {
    const auto lines = rig.log_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  const FpgaMemory& memory() { return rig.board->fpga().memory(); }

  Design design;
  updater::testing::SimRig rig;
  updater::testing::TempFolder folder;
  std::string path;  // the design's DAT file
};

TEST_P(FpgaJob, ProgramVerifyAndReportLeaveTheDesignInTheDevice) {
  ASSERT_EQ(rig.form().session().link().fast(), fast_link()) << "the simulated programmer passes the fast link check";
  rig.form().fodAccept(path, updater::OpenFilter::Dat);

  ASSERT_EQ(window_job("act_FPGA_update"), 0) << rig.form().LogMemo.text();
  EXPECT_EQ(rig.form().sb.panel(0), "Done... Success!");
  EXPECT_EQ(rig.form().pb.position(), 100);

  // Array and RLOCK.
  for (uint32_t r = 0; r < design.part.row_count; ++r) {
    const auto row = memory().row(r);
    ASSERT_TRUE(std::equal(row.begin(), row.end(), design.rows[r].begin(), design.rows[r].end())) << "row " << r;
  }
  EXPECT_TRUE(std::equal(memory().rlock().begin(), memory().rlock().end(), design.rlock.begin(), design.rlock.end()));
  // UROW: design name, checksum and the first programming cycle.
  const auto& urow = memory().urow();
  EXPECT_TRUE(std::equal(design.name.begin(), design.name.begin() + 8, urow.begin() + 4));
  EXPECT_EQ(urow[12] & 0x3F, design.name[8] & 0x3F);
  EXPECT_EQ(urow[14] | urow[15] << 8, design.checksum);
  EXPECT_EQ((urow[12] >> 6) | (urow[13] << 2), 1);
  // FlashROM pages 0 and 7 only; the others stay erased.
  std::array<uint8_t, 16> erased;
  erased.fill(0xFF);
  for (uint32_t p = 0; p < 8; ++p) {
    const bool selected = (design.page_mask >> p) & 1;
    EXPECT_EQ(memory().flashrom_page(p), selected ? design.flashrom[p] : erased) << "page " << p;
  }
  // NVM: word k of a segment at word k % 32 of page start + k / 32.
  for (const auto& block : design.nvm) {
    if (!block.present) continue;
    for (std::size_t s = 0; s < block.segments.size(); ++s) {
      for (uint32_t k = 0; k < block.segments[s].words; ++k)
        ASSERT_EQ(memory().nvm_word(block.segments[s].page() + k / 32, k % 32), block.words[s][k]) << s << ":" << k;
      if (!block.encrypted) {
        EXPECT_EQ(memory().nvm_access(block.segments[s].page()), block.access);
      }
    }
  }
  // Security register: the DAT's lock (with the bit the engine always sets)
  // and SILSIG.
  if (design.options.security) {
    const uint32_t always = job().idcode == kSmallB ? 0x8000 : 0x008;
    EXPECT_EQ(memory().user_lock(), design.user_lock | always);
    EXPECT_EQ(memory().silsig(), design.silsig);
    EXPECT_EQ(memory().pass_key(), design.pass_key);
  }

  ASSERT_EQ(window_job("act_FPGA_test_aes"), 0) << rig.form().LogMemo.text();
  EXPECT_EQ(rig.form().sb.panel(0), "Done... Success!");
  EXPECT_TRUE(logged("Verifying FlashROM...") != job().encrypted);

  ASSERT_EQ(rig.form().session().run_engine({"-adevice_info", updater::engine::engine_file_argument(path)}).entry_result, 0);
  EXPECT_EQ(rig.form().session().engine().error_code(), 0) << rig.form().LogMemo.text();
  EXPECT_TRUE(logged("CYCLE COUNT: 1")) << rig.form().LogMemo.text();
  EXPECT_TRUE(logged(hex_bytes(design.flashrom[7].data(), 16))) << rig.form().LogMemo.text();
  if (design.options.security) {
    EXPECT_TRUE(logged("Array Write/Erase protected by pass key."));
    EXPECT_TRUE(logged("Array Verify protected by pass key."));
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, FpgaJob,
                         ::testing::Combine(::testing::Values(JobCase{"family_a_plain", kSmallA, false},
                                                              JobCase{"family_a_encrypted", kSmallA, true},
                                                              JobCase{"family_b_plain", kSmallB, false},
                                                              JobCase{"family_b_encrypted", kSmallB, true}),
                                            ::testing::Bool()),
                         [](const auto& param) {
                           return std::string(std::get<0>(param.param).name) +
                                  (std::get<1>(param.param) ? "_fast_link" : "_standard_link");
                         });

// "Verify FPGA Code" that loses the programmer must not pass with answers it
// never gave (a missing reply would read as TDO low, the "row verified"
// answer): neither for a design the FPGA does not hold, lost before the rows,
// nor for one it holds, lost among the rows.
TEST(FpgaJobLinkFailure, AVerifyThatLosesTheProgrammerFails) {
  DesignOptions options;
  options.idcode = kSmallA;
  const auto design = updater::tools::make_design(options);
  ASSERT_TRUE(design) << design.cause();
  const updater::testing::TempFolder folder;
  const std::string path = folder.write("link-failure.dat", updater::tools::build_dat(*design));

  struct Case {
    const char* what;
    bool programmed;
    int64_t unplug_after;  // requests after the verify began, or -1
    int64_t drop_reply;    // replies after the verify began, or -1
  };
  for (const Case c : {Case{"design not held, unplug early", false, 150, -1},
                       Case{"unplug in the array", true, 3000, -1},
                       Case{"one lost reply in the array", true, -1, 800}}) {
    SCOPED_TRACE(c.what);
    updater::testing::SimRig rig("idcode=0x049011CF");
    rig.form().session().link().set_trace(nullptr);
    rig.form().fodAccept(path, updater::OpenFilter::Dat);
    if (c.programmed) {
      ASSERT_TRUE(rig.run_job(path, true).succeeded()) << rig.form().LogMemo.text();
    }
    auto& faults = rig.board->faults();
    if (c.unplug_after >= 0) faults.unplug_after_requests = int64_t(rig.board->requests_seen()) + c.unplug_after;
    if (c.drop_reply >= 0) faults.fail_fetch_at = int64_t(rig.board->replies_fetched()) + c.drop_reply;
    const updater::Outcome job = rig.run_job(path, false);
    EXPECT_EQ(job.entry_result, updater::engine::kEntryRan);
    EXPECT_TRUE(job.failed());
    EXPECT_TRUE(job.link_failure);
    EXPECT_EQ(job.engine_error, updater::engine::kErrorPortFailure);
    EXPECT_NE(rig.form().sb.panel(0), "Done... Success!");
    const auto lines = rig.log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR: 120"), lines.end());
    EXPECT_EQ(rig.form().session().link().counters().failures(), 1u);
  }
}

}  // namespace
}  // namespace program_test
