// "Update SPI Flash" with a 2 MiB image against the simulated board: HID
// transfers, and host time. One request per 32-byte block (57,344 for the
// 0x1C0000 bytes programmed) is the least this protocol allows; the report
// shows how close the update comes to it.
//
// The same update is also run against a device that accepts every request
// and answers zeros, which leaves the host's own cost without the simulator.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/mainform.h"
#include "bench/null_parts.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "spiflash/flash_actions.h"

namespace {

using namespace updater;
using bench::NullDevice;
using bench::NullReporter;
using Clock = std::chrono::steady_clock;

// Counts requests only, so replies stay out of every comparison with it.
constexpr uint64_t kFloorRequests = 0x1C0000 / 32;

struct Run {
  double seconds = 0;
  // Holds the traffic of the update alone: a difference of two readings on the simulator, the
  // whole count of a fresh link on the null device.
  LinkCounters counters;
  bool ok = false;
};

// Gives up with a default Run when no board can be made; its ok is false, so the result prints as
// FAIL.
Run update_on_simulator(const std::string& path, const std::vector<uint8_t>& image) {
  auto made = sim::Board::create("");
  if (!made) {
    std::fprintf(stderr, "simulated board: %s\n", made.cause().c_str());
    return {};
  }
  // Declared ahead of the backend and the application, so it is destroyed after both; the backend
  // is handed a reference to it.
  const std::unique_ptr<sim::Board> board = std::move(*made);
  sim::SimHidBackend backend;
  backend.add(*board);
  platform::VirtualClock clock;
  Application app(backend, clock);
  app.start(".");
  TMainForm& form = app.MainForm;
  form.fodAccept(path, updater::OpenFilter::Spi);

  // A copy, taken once the application has started and the file is chosen, so transfers made up to
  // here are not charged to the update.
  const LinkCounters before = form.session().link().counters();
  const auto t0 = Clock::now();
  Run run;
  run.ok = form.act_SPI_updateExecute().succeeded();
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.counters = form.session().link().counters();
  // With 10 requests before and 57,400 after, the update is charged 57,390.
  run.counters.requests -= before.requests;
  run.counters.replies -= before.replies;
  // Read after the clock has stopped, so the comparison adds nothing to the time. Success needs
  // the action's own result and matching flash; the image's last 0x40000 bytes are not compared.
  const auto flash = board->spi_flash().chip().memory();
  run.ok = run.ok && std::equal(image.begin(), image.begin() + 0x1C0000, flash.begin());
  return run;
}

// Nothing is stored here to compare with the image, so ok rests on the action's result alone.
Run update_on_null_device(const std::string& path) {
  ProgrammerLink link;
  JtagCable cable(link);
  link.set_device(std::make_shared<NullDevice>());
  NullReporter reporter;
  FlashActions actions(cable, reporter);
  const auto t0 = Clock::now();
  Run run;
  run.ok = actions.act_SPI_updateExecute(path, 4);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.counters = link.counters();
  return run;
}

void print(const char* name, const Run& best) {
  const uint64_t transfers = best.counters.requests + best.counters.replies;
  std::printf("%-34s %s  %7.3f s  requests %6llu  replies %5llu  transfers %6llu\n", name,
              best.ok ? "ok  " : "FAIL", best.seconds, static_cast<unsigned long long>(best.counters.requests),
              static_cast<unsigned long long>(best.counters.replies), static_cast<unsigned long long>(transfers));
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0, which is raised to one round, as are negative values.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  // The fixed seed gives the same image on every run, which keeps results comparable.
  std::mt19937 gen(42);
  std::vector<uint8_t> image(0x200000);
  for (auto& b : image) b = static_cast<uint8_t>(gen());
  const auto path = std::filesystem::temp_directory_path() / ("bench-spi-" + std::to_string(::getpid()) + ".spi");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // first update opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                              static_cast<std::streamsize>(image.size()));

  Run sim_best, null_best;
  for (int i = 0; i < rounds; ++i) {
    const Run s = update_on_simulator(path.string(), image);
    // The first round is taken unconditionally, since the default time of 0 could never be beaten.
    // A failed round replaces the best whatever its time.
    if (i == 0 || s.seconds < sim_best.seconds || !s.ok) sim_best = s;
    const Run n = update_on_null_device(path.string());
    if (i == 0 || n.seconds < null_best.seconds || !n.ok) null_best = n;
  }
  std::filesystem::remove(path);

  std::printf("SPI flash update, 2 MiB image (0x1C0000 bytes programmed), best of %d\n", rounds);
  print("against the simulated board", sim_best);
  print("host only (device answers zeros)", null_best);
  const uint64_t requests = sim_best.counters.requests;
  // For example, 60,000 requests would print as 1.0463x the floor, 2,656 above it.
  std::printf("floor: %llu requests (one per 32-byte block); update uses %llu = %.4fx the floor, "
              "%llu requests above it\n",
              static_cast<unsigned long long>(kFloorRequests), static_cast<unsigned long long>(requests),
              static_cast<double>(requests) / static_cast<double>(kFloorRequests),
              static_cast<unsigned long long>(requests - kFloorRequests));
  // Half a second over 57,344 requests would be 8.72 us each.
  std::printf("host time per request: %.2f us (simulator included), %.2f us (host only)\n",
              sim_best.seconds * 1e6 / static_cast<double>(requests),
              null_best.seconds * 1e6 / static_cast<double>(null_best.counters.requests));
  return sim_best.ok && null_best.ok ? 0 : 1;
}
