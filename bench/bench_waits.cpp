// The engine's waits on the real clock during "Update FPGA Code" of the
// largest part (7844 rows) on the simulated board, in both link modes: each
// wait against what its calibration gives and against n x 3 us (a wait of
// n units lasts at least both, whichever is longer), how
// long they kept a processor busy (spinning on the clock, and the first
// calibration's count of loops) and how long they slept, against the time
// the job takes here and the time it takes on hardware: the time here plus
// about 1 ms for each transfer, which the simulated board answers at once.
//
// Usage: bench_waits [standard|fast ...] [small]   (default: both modes, the
// largest part; `small` takes the small part (625 rows) instead, a run of a
// few seconds that shows the benchmark still works)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "tools/dat_design.h"

namespace {

using namespace updater;
using std::chrono::nanoseconds;
using Seconds = std::chrono::duration<double>;

constexpr uint32_t kLargestPart = 0x0274E1CF;
constexpr uint32_t kSmallPart = 0x049011CF;
constexpr double kHardwareTransferSeconds = 1e-3;

// The machine's own waiting, timed.
class MeasuredHostTime final : public platform::HostTime {
 public:
  nanoseconds now() override { return real_.now(); }
  void sleep(nanoseconds duration) override { slept += timed([&] { real_.sleep(duration); }); }
  void spin_until(nanoseconds deadline) override { spun += timed([&] { real_.spin_until(deadline); }); }
  void count(uint64_t loops) override { counted += timed([&] { real_.count(loops); }); }

  nanoseconds slept{0};
  nanoseconds spun{0};
  nanoseconds counted{0};

 private:
  template <typename Wait>
  nanoseconds timed(Wait wait) {
    const nanoseconds start = real_.now();
    wait();
    return real_.now() - start;
  }
  platform::RealHostTime real_;
};

// The engine's clock, with what each wait asked for (its loops at the last
// calibration's time) against what it took.
class MeasuredClock final : public platform::Clock {
 public:
  explicit MeasuredClock(MeasuredHostTime& host) : host_(host), clock_(host) {}
  uint32_t tick_ms() override { return clock_.tick_ms(); }
  void sleep_ms(uint32_t ms) override { clock_.sleep_ms(ms); }
  void calibration_spin(uint64_t loops) override {
    const nanoseconds start = host_.now();
    clock_.calibration_spin(loops);
    loop_.calibrated(loops, host_.now() - start);
  }
  void spin(uint64_t loops, nanoseconds at_least) override {
    const nanoseconds start = host_.now();
    clock_.spin(loops, at_least);
    const nanoseconds took = host_.now() - start;
    const nanoseconds asked_now = loop_.of(loops);
    asked += asked_now;
    taken += took;
    nominal += at_least;
    ++waits;
    if (asked_now > nanoseconds::zero())
      shortest = std::min(shortest, static_cast<double>(took.count()) / static_cast<double>(asked_now.count()));
    if (at_least > nanoseconds::zero()) {
      const double of_nominal = static_cast<double>(took.count()) / static_cast<double>(at_least.count());
      shortest_of_nominal = std::min(shortest_of_nominal, of_nominal);
      if (of_nominal < 1) ++under_nominal;
    }
  }

  nanoseconds asked{0};
  nanoseconds taken{0};
  nanoseconds nominal{0};  // n x 3 us, summed
  uint64_t waits = 0;
  double shortest = 1e9;  // the least a wait took of what it asked for
  double shortest_of_nominal = 1e9;  // the least a wait took of n x 3 us
  uint64_t under_nominal = 0;        // waits shorter than n x 3 us

 private:
  MeasuredHostTime& host_;
  platform::SystemClock clock_;
  platform::LoopTime loop_;
};

bool program(const std::string& dat, uint32_t idcode, LinkMode mode) {
  char options[32];
  std::snprintf(options, sizeof options, "idcode=0x%08X", idcode);
  auto made = sim::Board::create(options);
  if (!made) {
    std::fprintf(stderr, "simulated board: %s\n", made.cause().c_str());
    return false;
  }
  const std::unique_ptr<sim::Board> board = std::move(*made);
  sim::SimHidBackend backend;
  backend.add(*board);
  MeasuredHostTime host;
  MeasuredClock clock(host);
  Application app(backend, clock);
  app.MainForm.set_fast_link(mode == LinkMode::Fast);
  app.start(".");
  app.MainForm.fodAccept(dat, updater::OpenFilter::Dat);

  const LinkCounters before = app.MainForm.session().link().counters();
  const auto started = std::chrono::steady_clock::now();
  // The action asks for the job; running it here stands in for the timer tick.
  const bool asked = app.MainForm.act_FPGA_updateExecute().succeeded();
  const std::optional<Outcome> job = asked ? app.MainForm.run_engine_job() : std::nullopt;
  const double wall = Seconds(std::chrono::steady_clock::now() - started).count();
  const LinkCounters& after = app.MainForm.session().link().counters();
  const uint64_t transfers = after.requests + after.replies - before.requests - before.replies;
  const bool ok = job && job->succeeded();

  const double spun = Seconds(host.spun).count();
  const double counted = Seconds(host.counted).count();
  const double hardware = wall + double(transfers) * kHardwareTransferSeconds;
  std::printf("%-8s %s  transfers %8llu  here %7.2f s\n", mode == LinkMode::Fast ? "fast" : "standard",
              ok ? "ok  " : "FAIL", (unsigned long long)transfers, wall);
  std::printf("         %llu waits: asked %.2f s, took %.2f s; the shortest took %.4f x what it asked\n",
              (unsigned long long)clock.waits, Seconds(clock.asked).count(), Seconds(clock.taken).count(),
              clock.shortest);
  std::printf("         against n x 3 us (%.2f s in all): the shortest took %.4f x, %llu waits took less\n",
              Seconds(clock.nominal).count(), clock.shortest_of_nominal, (unsigned long long)clock.under_nominal);
  std::printf("         slept %.2f s, spun on the clock %.3f s, calibration count %.3f s: busy waiting %.1f %% "
              "of the time here, %.2f %% of about %.0f s on hardware\n",
              Seconds(host.slept).count(), spun, counted, 100 * (spun + counted) / wall,
              100 * (spun + counted) / hardware, hardware);
  std::fflush(stdout);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> wanted(argv + 1, argv + argc);
  const auto small = std::find(wanted.begin(), wanted.end(), "small");
  const bool small_part = small != wanted.end();
  if (small_part) wanted.erase(small);
  tools::DesignOptions options;
  options.idcode = small_part ? kSmallPart : kLargestPart;
  const auto design = tools::make_design(options);
  if (!design) {
    std::fprintf(stderr, "%s\n", design.cause().c_str());
    return 1;
  }
  const auto bytes = tools::build_dat(*design);
  const auto path = std::filesystem::temp_directory_path() / ("bench-waits-" + std::to_string(::getpid()) + ".dat");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  std::printf("engine waits on the real clock: Update FPGA Code, %s part\n", small_part ? "small" : "largest");
  bool ok = true;
  for (const LinkMode mode : {LinkMode::Standard, LinkMode::Fast}) {
    const char* name = mode == LinkMode::Fast ? "fast" : "standard";
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end())
      ok = program(path.string(), options.idcode, mode) && ok;
  }
  std::filesystem::remove(path);
  return ok ? 0 : 1;
}
