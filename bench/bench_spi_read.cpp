// Reading the whole 2 MiB SPI flash back (spi-read without a length) in both
// link modes, through the window model and the real HID path against the
// simulated board: HID transfers and host time, against the floor of the
// form each mode uses.
//
// - Standard mode reads a byte with one byte shift (0xC1): the floor is one
//   request and one reply per byte.
// - Fast mode reads with pin streams, a TCK low and a sampled TCK high byte
//   a bit: the floor is the same pin stream (the whole operation's: the ID
//   read, the frame, the read) packed as densely as the request form allows,
//   61 pin bytes a request, no sample point in the last slot (its reply has
//   no room for it), a reply for each request that holds sample points, cut
//   only where the operation ends.
//
// The host's own cost is measured too: the same read command by the flash
// command layer against a device that accepts every request and answers
// zeros, without the simulator.
//
// Usage: bench_spi_read [rounds]   (default 3; the best round counts)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mainform.h"
#include "bench/floor_meter.h"
#include "bench/null_parts.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "spiflash/flash_actions.h"
#include "spiflash/flash_commands.h"

namespace {

using namespace updater;
using bench::NullDevice;
using bench::NullReporter;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kChip = 0x200000;

struct Run {
  bool ok = false;
  double seconds = 0;
  LinkCounters counters;
  uint64_t floor = 0;  // transfers
};

uint64_t transfers(const LinkCounters& c) { return c.requests + c.replies; }

Run read_on_simulator(bool fast, const std::vector<uint8_t>& contents, const std::string& path, bool observe) {
  auto made = sim::Board::create("");
  if (!made) {
    std::fprintf(stderr, "simulated board: %s\n", made.cause().c_str());
    return {};
  }
  const std::unique_ptr<sim::Board> board = std::move(*made);
  board->spi_flash().chip().poke(0, contents);
  sim::SimHidBackend backend;
  backend.add(*board);
  platform::VirtualClock clock;
  Application app(backend, clock);
  app.start(".");
  TMainForm& form = app.MainForm;
  form.set_fast_link(fast);
  if (form.session().link().fast() != fast) {
    std::fprintf(stderr, "the simulated board did not take fast mode\n");
    return {};
  }
  // One read is one stream: cut only where the operation ends.
  bench::FloorMeter floor(bench::FloorMeter::Cuts::Ignored);
  if (observe) form.session().link().set_observer(&floor);

  const LinkCounters before = form.session().link().counters();
  const auto t0 = Clock::now();
  Run run;
  run.ok = form.session().spi_read(path, 0, std::nullopt).succeeded();
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.counters = form.session().link().counters();
  run.counters.requests -= before.requests;
  run.counters.replies -= before.replies;
  form.session().link().set_observer(nullptr);
  run.floor = fast ? floor.take() : 2 * uint64_t{kChip};

  std::vector<uint8_t> read(kChip);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  run.ok = run.ok && f && std::fread(read.data(), 1, read.size(), f) == read.size() && read == contents;
  if (f) std::fclose(f);
  std::filesystem::remove(path);
  return run;
}

// The host alone: the read command of the flash layer, a chunk at a time as
// the actions read, against a device that answers at once.
Run read_on_null_device(bool fast) {
  ProgrammerLink link;
  JtagCable cable(link);
  link.set_device(std::make_shared<NullDevice>());
  link.set_mode(fast ? LinkMode::Fast : LinkMode::Standard);
  NullReporter reporter;
  const std::vector<uint8_t> image;
  FlashCommands commands(cable, reporter, image);
  std::vector<uint8_t> chunk(FlashActions::kReadChunk);
  const auto t0 = Clock::now();
  commands.begin_read(0);
  for (uint32_t done = 0; done < kChip;) {
    const uint32_t n = std::min(FlashActions::kReadChunk, kChip - done);
    commands.read_next(std::span<uint8_t>(chunk).first(n));
    done += n;
  }
  commands.end_read();
  cable.flush();
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.counters = link.counters();
  run.ok = !link.failed();
  return run;
}

void print(const char* name, const Run& r) {
  const uint64_t t = transfers(r.counters);
  std::printf("  %-30s %s %8.3f s  requests %8llu  replies %8llu  transfers %8llu  (%.0f min at 1 ms)\n", name,
              r.ok ? "ok  " : "FAIL", r.seconds, static_cast<unsigned long long>(r.counters.requests),
              static_cast<unsigned long long>(r.counters.replies), static_cast<unsigned long long>(t),
              static_cast<double>(t) / 60000.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::mt19937 gen(42);
  std::vector<uint8_t> contents(kChip);
  for (auto& b : contents) b = static_cast<uint8_t>(gen());
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench-spi-read-" + std::to_string(::getpid()) + ".bin")).string();

  std::printf("SPI flash read of the whole 2 MiB chip (spi-read), best of %d\n", rounds);
  bool all_ok = true;
  for (bool fast : {false, true}) {
    Run sim_best, null_best;
    for (int i = 0; i < rounds; ++i) {
      const Run s = read_on_simulator(fast, contents, path, false);
      if (i == 0 || s.seconds < sim_best.seconds || !s.ok) sim_best = s;
      const Run n = read_on_null_device(fast);
      if (i == 0 || n.seconds < null_best.seconds || !n.ok) null_best = n;
    }
    // The floor from an observed run (observing slows the host down, so it
    // is a run of its own).
    sim_best.floor = read_on_simulator(fast, contents, path, true).floor;
    const uint64_t t = transfers(sim_best.counters);
    std::printf("%s mode\n", fast ? "fast" : "standard");
    print("against the simulated board", sim_best);
    print("host only (device answers 0)", null_best);
    std::printf("  floor: %llu transfers (%s); the read uses %llu = %.4fx the floor, %lld above it\n",
                static_cast<unsigned long long>(sim_best.floor),
                fast ? "the pin stream packed densely" : "a request and a reply per byte",
                static_cast<unsigned long long>(t), static_cast<double>(t) / static_cast<double>(sim_best.floor),
                static_cast<long long>(t) - static_cast<long long>(sim_best.floor));
    std::printf("  host time per transfer: %.2f us with the simulator, %.2f us host only; per byte read: %.2f us, "
                "%.2f us\n",
                sim_best.seconds * 1e6 / static_cast<double>(t),
                null_best.seconds * 1e6 / static_cast<double>(transfers(null_best.counters)),
                sim_best.seconds * 1e6 / kChip, null_best.seconds * 1e6 / kChip);
    all_ok = all_ok && sim_best.ok && null_best.ok;
  }
  return all_ok ? 0 : 1;
}
