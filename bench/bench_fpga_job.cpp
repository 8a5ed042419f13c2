// A full FPGA job, "Update FPGA Code" then "Verify FPGA Code", through the
// window model and the real HID path against the simulated board, for a
// small (625 rows), a middle (3444 rows) and the largest (7844 rows) part.
// Simulated waits run on a virtual clock, so the time measured is the host's
// own work plus the simulator's.
//
// Reported per part: HID transfers (requests + replies), transfers per row,
// host CPU time, and the floor the protocol allows for the same JTAG traffic:
// every clock is two pin bytes and a report carries at most 61 of them, and
// each value the engine must read before going on costs one round trip (a
// request and a reply). Per row that is one status read after programming
// and four in verification (status and 2-bit result of each of two verify
// instructions), twice over since the job verifies after programming and
// then again in "Verify FPGA Code".
//
// Every part runs its whole job; with the virtual clock even the largest
// part takes well under a minute of host time, so nothing is extrapolated.
// The pin batch size is an argument, to show what a full 61-byte batch would
// save.
//
// Usage: bench_fpga_job [batch bytes, 28 default]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mainform.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "tools/dat_design.h"

namespace {

using namespace updater;

struct Part {
  const char* name;
  uint32_t idcode;
};

struct Result {
  bool ok = false;
  double cpu_seconds = 0;
  double wall_seconds = 0;
  uint64_t requests = 0, replies = 0;
  uint64_t clocks = 0;
  uint32_t rows = 0;
};

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool rows_match(const sim::FpgaMemory& memory, const tools::Design& design) {
  for (uint32_t r = 0; r < design.rows.size(); ++r) {
    const auto row = memory.row(r);
    if (!std::equal(row.begin(), row.end(), design.rows[r].begin(), design.rows[r].end())) return false;
  }
  return true;
}

Result run_job(const Part& part, int batch) {
  Result result;
  std::string error;
  tools::DesignOptions options;
  options.idcode = part.idcode;
  const auto design = tools::make_design(options, error);
  if (!design) {
    std::fprintf(stderr, "%s: %s\n", part.name, error.c_str());
    return result;
  }
  const auto path =
      std::filesystem::temp_directory_path() / ("bench-fpga-" + std::to_string(::getpid()) + ".dat");
  if (!write_file(path, tools::build_dat(*design))) return result;

  char idcode[16];
  std::snprintf(idcode, sizeof idcode, "0x%08X", part.idcode);
  auto board = sim::Board::create(std::string("idcode=") + idcode, error);
  if (!board) {
    std::fprintf(stderr, "simulated board: %s\n", error.c_str());
    return result;
  }
  sim::SimHidBackend backend;
  backend.add(*board);
  platform::VirtualClock clock;
  Application app(backend, clock);
  app.start(".");
  TMainForm& form = app.MainForm;
  form.link.set_batch_capacity(batch);
  form.fodAccept(path.string(), 1);

  const LinkCounters before = form.link.counters();
  const uint64_t clocks_before = board->tap().clocks();
  const double cpu0 = cpu_now();
  const auto t0 = std::chrono::steady_clock::now();
  form.act_FPGA_updateExecute();
  app.CForm.Timer1.tick();
  const bool programmed = form.engine().error_code() == 0 && rows_match(board->fpga().memory(), *design);
  form.act_FPGA_test_aesExecute();
  app.CForm.Timer1.tick();
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  result.cpu_seconds = cpu_now() - cpu0;
  result.ok = programmed && form.engine().error_code() == 0;
  result.requests = form.link.counters().requests - before.requests;
  result.replies = form.link.counters().replies - before.replies;
  result.clocks = board->tap().clocks() - clocks_before;
  result.rows = design->part.row_count;
  std::filesystem::remove(path);
  return result;
}

void print(const Part& part, const Result& r) {
  const uint64_t transfers = r.requests + r.replies;
  // Values read before going on: 5 per row in the job's own verify pass and
  // 4 per row in the verify action, plus 1 per programmed row.
  const uint64_t values = uint64_t(r.rows) * (1 + 4 + 4);
  const uint64_t floor = (2 * r.clocks + 60) / 61 + 2 * values;
  std::printf(
      "%-26s %s rows %5u  cpu %8.2f s  wall %8.2f s  transfers %10llu (%7.1f/row)  floor %9llu (%5.1f/row)  "
      "x%.1f\n",
      part.name, r.ok ? "ok  " : "FAIL", r.rows, r.cpu_seconds, r.wall_seconds, (unsigned long long)transfers,
      double(transfers) / r.rows, (unsigned long long)floor, double(floor) / r.rows,
      floor ? double(transfers) / double(floor) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int batch = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 61) : ProgrammerLink::kDefaultBatchCapacity;
  std::printf("program + verify, plain array, pin batch of %d bytes\n", batch);
  const Part parts[] = {
      {"small   (0x049011CF)", 0x049011CF},
      {"middle  (0x02B261CF)", 0x02B261CF},
      {"largest (0x0274E1CF)", 0x0274E1CF},
  };
  bool ok = true;
  for (const Part& part : parts) {
    const Result r = run_job(part, batch);
    print(part, r);
    ok = ok && r.ok;
  }
  return ok ? 0 : 1;
}
