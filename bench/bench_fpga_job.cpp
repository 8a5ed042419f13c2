// The two link modes side by side: for a small (625 rows), a middle (3444
// rows) and the largest (7844 rows) part, "Update FPGA Code", "Verify FPGA
// Code", the device report (device_info) and "Read JTAG ID Code", and then
// "Update SPI Flash" with a 2 MiB image, each through the window model and
// the real HID path against the simulated board.
//
// Per job: HID transfers (requests + replies) in standard mode and in fast
// mode, and the floor: the standard mode's own pin stream packed into
// requests of 61 pin bytes, with a reply only for a request that holds a
// sample the host needs, a request cut wherever a value read decides what is
// sent next, a wait begins or the operation ends, and every other request
// (hardware shifts, block writes) as it is. The floor comes from standard
// mode's stream as it is sent, never from what fast mode sent. Fast mode's
// self-check at connection is not part of any job. Each mode's session runs
// on a board of its own; the two boards must end the same.
//
// Host cost per JTAG clock: each session is recorded and replayed without
// the simulator (the replies come back in order from the recording, so the
// host does exactly what it did), counting instructions where the machine
// allows it and timing it otherwise.
//
// Usage: bench_fpga_job [small|middle|largest ...]   (default: all three)

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "bench/floor_meter.h"
#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/board.h"
#include "tools/dat_design.h"

namespace {

using namespace updater;
using bench::FloorMeter;
using Reply = std::array<uint8_t, platform::kReplySize>;

// ---- recording and replaying a session ----------------------------------------------

class RecordingDevice final : public platform::HidDevice {
 public:
  RecordingDevice(std::shared_ptr<platform::HidDevice> inner, std::deque<Reply>& replies)
      : inner_(std::move(inner)), replies_(replies) {}
  const platform::HidDeviceInfo& info() const override { return inner_->info(); }
  std::size_t output_report_length() override { return inner_->output_report_length(); }
  bool set_output_report(std::span<const uint8_t> r) override { return inner_->set_output_report(r); }
  bool get_input_report(std::span<uint8_t> buffer) override {
    if (!inner_->get_input_report(buffer)) return false;
    Reply reply{};
    std::copy_n(buffer.begin(), std::min(buffer.size(), reply.size()), reply.begin());
    replies_.push_back(reply);
    return true;
  }

 private:
  std::shared_ptr<platform::HidDevice> inner_;
  std::deque<Reply>& replies_;
};

class ReplayDevice final : public platform::HidDevice {
 public:
  ReplayDevice(platform::HidDeviceInfo info, std::deque<Reply>& replies) : info_(std::move(info)), replies_(replies) {}
  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return platform::kRequestSize; }
  bool set_output_report(std::span<const uint8_t>) override { return true; }
  bool get_input_report(std::span<uint8_t> buffer) override {
    if (replies_.empty()) return false;
    std::copy_n(replies_.front().begin(), std::min(buffer.size(), replies_.front().size()), buffer.begin());
    replies_.pop_front();
    return true;
  }

 private:
  platform::HidDeviceInfo info_;
  std::deque<Reply>& replies_;
};

// The simulated board's devices, recorded; or the recording, replayed.
class BenchBackend final : public platform::HidBackend {
 public:
  // Records what the board answers.
  BenchBackend(sim::SimHidBackend& sim, std::deque<Reply>& replies) : sim_(&sim), replies_(replies) {}
  // Replays it, for the devices the recording saw.
  BenchBackend(std::vector<platform::HidDeviceInfo> devices, std::deque<Reply>& replies)
      : replies_(replies), infos_(std::move(devices)) {}
  std::vector<platform::HidDeviceInfo> enumerate() override {
    if (sim_) infos_ = sim_->enumerate();
    return infos_;
  }
  const std::vector<platform::HidDeviceInfo>& devices() const { return infos_; }
  Result<std::shared_ptr<platform::HidDevice>> open(const platform::HidDeviceInfo& info) override {
    if (!sim_) return std::shared_ptr<platform::HidDevice>(std::make_shared<ReplayDevice>(info, replies_));
    Result<std::shared_ptr<platform::HidDevice>> device = sim_->open(info);
    if (!device) return device;
    return std::shared_ptr<platform::HidDevice>(std::make_shared<RecordingDevice>(*device, replies_));
  }

 private:
  sim::SimHidBackend* sim_ = nullptr;
  std::deque<Reply>& replies_;
  std::vector<platform::HidDeviceInfo> infos_;
};

// ---- host cost ---------------------------------------------------------------------

class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) close(fd_);
  }
  InstructionCounter(const InstructionCounter&) = delete;
  InstructionCounter& operator=(const InstructionCounter&) = delete;
  bool available() const { return fd_ >= 0; }
  void start() {
    ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  uint64_t stop() {
    ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    uint64_t count = 0;
    if (read(fd_, &count, sizeof count) != sizeof count) return 0;
    return count;
  }

 private:
  int fd_ = -1;
};

double cpu_now() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct HostCost {
  double seconds = 0;
  uint64_t instructions = 0;  // 0 when the machine does not count them
};

HostCost measure(InstructionCounter& counter, const std::function<void()>& work) {
  HostCost cost;
  if (counter.available()) counter.start();
  const double t0 = cpu_now();
  work();
  cost.seconds = cpu_now() - t0;
  if (counter.available()) cost.instructions = counter.stop();
  return cost;
}

// ---- sessions ------------------------------------------------------------------------

std::filesystem::path temp_file(const char* name) {
  return std::filesystem::temp_directory_path() / ("bench-" + std::to_string(::getpid()) + "-" + name);
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the board holds after a session: its memory files as a save writes
// them, in name order, the folder removed again.
std::vector<std::vector<uint8_t>> board_files(const sim::Board& board, const std::filesystem::path& folder) {
  if (const Status saved = board.save(); !saved) std::fprintf(stderr, "simulated board: %s\n", saved.cause().c_str());
  std::vector<std::filesystem::path> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::vector<std::vector<uint8_t>> files;
  for (const auto& name : names) files.push_back(read_file(name));
  std::filesystem::remove_all(folder, ec);
  return files;
}

struct Job {
  const char* name;
  std::function<bool(Application&)> run;  // true when the job succeeded
};

struct JobResult {
  uint64_t transfers = 0;
  uint64_t floor = 0;  // standard mode only
  uint64_t clocks = 0;
  HostCost host;
  bool ok = false;
};

struct Session {
  LinkMode mode;
  std::vector<JobResult> jobs;
  std::vector<std::vector<uint8_t>> board;  // the board's memory files after the jobs, by name
};

// The action asks for the job; running it here stands in for the timer tick.
bool run_fpga_job(Application& app, bool program) {
  TMainForm& form = app.MainForm;
  if (!(program ? form.act_FPGA_updateExecute() : form.act_FPGA_test_aesExecute()).succeeded()) return false;
  const std::optional<Outcome> job = form.run_engine_job();
  return job && job->succeeded();
}

// The host's own work, without the simulator. Under callgrind, collect only
// here (--collect-atstart=no --toggle-collect='*replay_jobs*') to count the
// instructions where the processor does not.
[[gnu::noinline]] void replay_jobs(Application& app, const std::vector<Job>& jobs, Session& session,
                                   InstructionCounter& counter) {
  for (std::size_t i = 0; i < jobs.size(); ++i) session.jobs[i].host = measure(counter, [&] { jobs[i].run(app); });
}

// Runs the jobs on a fresh board recording the replies, then replays the
// session without the board to measure the host's own cost per job.
Session run_session(const std::string& board_options, LinkMode mode, const std::vector<Job>& jobs) {
  Session session{mode, std::vector<JobResult>(jobs.size()), {}};
  const std::filesystem::path folder = temp_file(mode == LinkMode::Fast ? "fast-board" : "standard-board");
  auto made = sim::Board::create((board_options.empty() ? "" : board_options + ",") + "board=" + folder.string());
  if (!made) {
    std::fprintf(stderr, "simulated board: %s\n", made.cause().c_str());
    return session;
  }
  const std::unique_ptr<sim::Board> board = std::move(*made);
  sim::SimHidBackend sim_backend;
  sim_backend.add(*board);
  std::deque<Reply> replies;
  std::vector<platform::HidDeviceInfo> devices;
  {
    BenchBackend backend(sim_backend, replies);
    platform::VirtualClock clock;
    Application app(backend, clock);
    app.MainForm.set_fast_link(mode == LinkMode::Fast);
    app.start(".");
    FloorMeter meter;
    if (mode == LinkMode::Standard) app.MainForm.session().link().set_observer(&meter);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      const LinkCounters before = app.MainForm.session().link().counters();
      const uint64_t clocks = board->tap().clocks();
      meter.take();
      session.jobs[i].ok = jobs[i].run(app);
      const LinkCounters& after = app.MainForm.session().link().counters();
      session.jobs[i].transfers = after.requests + after.replies - before.requests - before.replies;
      session.jobs[i].floor = meter.take();
      session.jobs[i].clocks = board->tap().clocks() - clocks;
    }
    app.MainForm.session().link().set_observer(nullptr);
    devices = backend.devices();
  }
  session.board = board_files(*board, folder);
  InstructionCounter counter;
  BenchBackend replay(devices, replies);
  platform::VirtualClock clock;
  Application app(replay, clock);
  app.MainForm.set_fast_link(mode == LinkMode::Fast);
  app.start(".");
  replay_jobs(app, jobs, session, counter);
  return session;
}

std::string cost_per_clock(const JobResult& r) {
  if (r.clocks == 0) return "-";
  char text[32];
  if (r.host.instructions)
    std::snprintf(text, sizeof text, "%6.0f instr", double(r.host.instructions) / double(r.clocks));
  else
    std::snprintf(text, sizeof text, "%6.1f ns", r.host.seconds * 1e9 / double(r.clocks));
  return text;
}

bool print(const char* part, const std::vector<Job>& jobs, const Session& standard, const Session& fast) {
  // Fast mode must leave the device as standard mode does.
  const bool same_board = standard.board == fast.board && !standard.board.empty();
  std::printf("%-8s the board after both sessions: %s\n", part, same_board ? "the same in both modes" : "DIFFERS");
  bool ok = same_board;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobResult& s = standard.jobs[i];
    const JobResult& f = fast.jobs[i];
    const double ratio = s.floor ? double(f.transfers) / double(s.floor) : 0.0;
    std::printf("%-8s %-12s %s  standard %10llu  fast %10llu  floor %10llu  fast/floor %5.3f  std/fast %5.2f  "
                "clocks %9llu  host std %8.1f ms %s/clock  fast %8.1f ms %s/clock\n",
                part, jobs[i].name, s.ok && f.ok ? "ok  " : "FAIL", (unsigned long long)s.transfers,
                (unsigned long long)f.transfers, (unsigned long long)s.floor, ratio,
                f.transfers ? double(s.transfers) / double(f.transfers) : 0.0, (unsigned long long)s.clocks,
                s.host.seconds * 1e3,
                cost_per_clock(s).c_str(), f.host.seconds * 1e3, cost_per_clock(f).c_str());
    std::fflush(stdout);
    ok = ok && s.ok && f.ok;
  }
  return ok;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool bench_part(const char* name, uint32_t idcode) {
  tools::DesignOptions options;
  options.idcode = idcode;
  const auto design = tools::make_design(options);
  const auto path = temp_file("design.dat");
  if (!design || !write_file(path, tools::build_dat(*design))) {
    std::fprintf(stderr, "%s: %s\n", name, design.cause().c_str());
    return false;
  }
  const std::string file = path.string();
  const std::string dat = engine::engine_file_argument(file);
  const std::vector<Job> jobs = {
      {"program",
       [&](Application& app) {
         app.MainForm.fodAccept(file, updater::OpenFilter::Dat);
         return run_fpga_job(app, true);
       }},
      {"verify", [](Application& app) { return run_fpga_job(app, false); }},
      {"device_info",
       [&](Application& app) {
         return app.MainForm.session().run_engine({"-adevice_info", dat}).succeeded();
       }},
      {"idcode", [](Application& app) { return app.MainForm.act_jtag_read_IDExecute().succeeded(); }},
  };
  char board[32];
  std::snprintf(board, sizeof board, "idcode=0x%08X", idcode);
  const Session standard = run_session(board, LinkMode::Standard, jobs);
  const Session fast = run_session(board, LinkMode::Fast, jobs);
  std::filesystem::remove(path);
  return print(name, jobs, standard, fast);
}

bool bench_spi_update() {
  std::vector<uint8_t> image(2 * 1024 * 1024);
  std::mt19937 gen(1);
  for (uint8_t& b : image) b = static_cast<uint8_t>(gen());
  const auto path = temp_file("image.spi");
  if (!write_file(path, image)) return false;
  const std::vector<Job> jobs = {{"spi-update", [&](Application& app) {
                                    app.MainForm.fodAccept(path.string(), updater::OpenFilter::Spi);
                                    return app.MainForm.act_SPI_updateExecute().succeeded();
                                  }}};
  const Session standard = run_session("", LinkMode::Standard, jobs);
  const Session fast = run_session("", LinkMode::Fast, jobs);
  std::filesystem::remove(path);
  return print("flash", jobs, standard, fast);
}

}  // namespace

int main(int argc, char** argv) {
  struct Part {
    const char* name;
    uint32_t idcode;
  };
  const Part parts[] = {{"small", 0x049011CF}, {"middle", 0x02B261CF}, {"largest", 0x0274E1CF}};
  std::vector<std::string> wanted(argv + 1, argv + argc);
  InstructionCounter probe;
  std::printf("link modes: transfers per job; host cost per JTAG clock in %s\n",
              probe.available() ? "instructions" : "CPU time (this machine does not count instructions)");
  bool ok = true;
  for (const Part& part : parts)
    if (wanted.empty() || std::find(wanted.begin(), wanted.end(), part.name) != wanted.end())
      ok = bench_part(part.name, part.idcode) && ok;
  if (wanted.empty() || std::find(wanted.begin(), wanted.end(), "flash") != wanted.end()) ok = bench_spi_update() && ok;
  return ok ? 0 : 1;
}
