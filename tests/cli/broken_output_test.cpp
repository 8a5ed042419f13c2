// The CLI as a process whose standard streams cannot be written: a reader
// that went away (a closed pipe), a full device. The run is not killed by
// SIGPIPE: the job goes on to its end (the board holds its result), the
// outcome goes to whichever stream still works, and the exit status is 1.

// Built on Linux: closed pipes and /dev/full are made with its own calls.
#ifndef _WIN32

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_builder.h"

extern char** environ;

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

// A descriptor that closes itself.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  void close() { reset(); }

 private:
  int fd_;
};

struct Ended {
  int exit_status = -1;  // -1 when a signal ended it
  int signal = 0;
};

// Starts usb-updater with `args`, its standard output on `out` and standard
// error on `err`; -1 when it cannot be started.
pid_t start_cli(const std::vector<std::string>& args, int out, int err) {
  std::vector<std::string> all{UPDATER_CLI_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

Ended wait_for(pid_t pid) {
  Ended ended;
  int status = 0;
  if (pid < 0) return ended;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) ended.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  return ended;
}

// Where a stream goes.
enum class Sink { File, FullDevice, ClosedPipe };

// A stream's end: a file the test reads afterwards, /dev/full, or a pipe
// whose reading end is closed before the program starts.
struct StreamEnd {
  StreamEnd(Sink sink, const std::string& file) : sink_(sink), file_(file) {
    if (sink == Sink::File) {
      fd_.reset(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    } else if (sink == Sink::FullDevice) {
      fd_.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    } else {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return;
      ::close(ends[0]);
      fd_.reset(ends[1]);
    }
  }
  int fd() const { return fd_.get(); }
  // What the program wrote, for a file.
  std::string text() const {
    if (sink_ != Sink::File) return "";
    const auto bytes = updater::testing::read_bytes(file_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  Sink sink_;
  std::string file_;
  Fd fd_;
};

struct BrokenCase {
  const char* name;
  Sink out;
  Sink err;
  // The arguments, with the scratch folder to make files in.
  std::function<std::vector<std::string>(const TempFolder&)> args;
  // The lines expected last on the stream that works, in order; "@/" stands
  // for the scratch folder.
  std::vector<std::string> last_lines;
  // More to check once the run ended.
  std::function<void(const TempFolder&)> check = [](const TempFolder&) {};
};

void PrintTo(const BrokenCase& row, std::ostream* os) { *os << row.name; }

class BrokenOutput : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenOutput, TheRunGoesOnAndFailsWithStatus1SayingSo) {
  const BrokenCase& c = GetParam();
  TempFolder folder;
  const std::vector<std::string> args = c.args(folder);
  std::string out_text, err_text;
  {
    const StreamEnd out(c.out, folder.file("out.txt"));
    const StreamEnd err(c.err, folder.file("err.txt"));
    ASSERT_GE(out.fd(), 0);
    ASSERT_GE(err.fd(), 0);
    const Ended ended = wait_for(start_cli(args, out.fd(), err.fd()));
    EXPECT_EQ(ended.signal, 0) << "ended by signal " << ended.signal;
    EXPECT_EQ(ended.exit_status, kExitFailed);
    out_text = out.text();
    err_text = err.text();
  }
  const std::vector<std::string> lines = split_lines(c.err == Sink::File ? err_text : out_text);
  std::vector<std::string> expected = c.last_lines;
  for (std::string& line : expected)
    if (const std::size_t at = line.find("@/"); at != std::string::npos) line.replace(at, 1, folder.path().string());
  ASSERT_GE(lines.size(), expected.size()) << out_text << err_text;
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(expected.size()), lines.end()),
            expected);
  c.check(folder);
}

constexpr const char* kBoardOptions = "--sim=idcode=0x049011CF,board=";

INSTANTIATE_TEST_SUITE_P(
    Streams, BrokenOutput,
    ::testing::Values(
        BrokenCase{"version_on_a_full_device", Sink::FullDevice, Sink::File,
                   [](const TempFolder&) { return std::vector<std::string>{"version"}; },
                   {"usb-updater: error: writing to standard output failed"}},
        BrokenCase{"idcode_on_a_full_device", Sink::FullDevice, Sink::File,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "idcode"}; },
                   {"usb-updater: error: writing to standard output failed",
                    "usb-updater: idcode on sim:0.0: failed: writing to standard output failed"}},
        BrokenCase{"several_programmers_on_a_full_device", Sink::FullDevice, Sink::File,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "--sim", "--all", "idcode"}; },
                   {"usb-updater: error: writing to standard output failed",
                    "usb-updater: idcode on 2 programmers: failed: writing to standard output failed"}},
        // "usb-updater --sim idcode | true": the result comes after the job,
        // and the reader is gone by then.
        BrokenCase{"idcode_into_a_closed_pipe", Sink::ClosedPipe, Sink::File,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "idcode"}; },
                   {"usb-updater: error: writing to standard output failed",
                    "usb-updater: idcode on sim:0.0: failed: writing to standard output failed"}},
        // The first log line of the job fails: the job still runs to its end.
        BrokenCase{"program_into_a_closed_pipe", Sink::ClosedPipe, Sink::File,
                   [](const TempFolder& folder) {
                     const std::string dat =
                         folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
                     return std::vector<std::string>{kBoardOptions + folder.file("board"), "program", dat};
                   },
                   {"usb-updater: error: writing to standard output failed",
                    "usb-updater: program @/top.dat on sim:0.0: failed: writing to standard output failed"},
                   [](const TempFolder& folder) {
                     const auto verify = run_cli({kBoardOptions + folder.file("board"), "verify",
                                                  folder.file("top.dat")});
                     EXPECT_EQ(verify.status, kExitOk) << "the board does not hold the design: " << verify.err;
                   }},
        // With standard error gone, the outcome comes on standard output.
        BrokenCase{"errors_into_a_closed_pipe", Sink::File, Sink::ClosedPipe,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "idcode"}; },
                   {"FPGA ID Code: 023261CF", "usb-updater: error: writing to standard error failed",
                    "usb-updater: idcode on sim:0.0: failed: writing to standard error failed"}},
        // Several programmers follow the same rule: the summary and the
        // outcome go to the stream that still works.
        BrokenCase{"several_programmers_errors_into_a_closed_pipe", Sink::File, Sink::ClosedPipe,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "--sim", "--all", "idcode"}; },
                   {"usb-updater: error: writing to standard error failed",
                    "usb-updater: idcode on 2 programmers: failed: writing to standard error failed"},
                   [](const TempFolder& folder) {
                     const auto bytes = updater::testing::read_bytes(folder.file("out.txt"));
                     EXPECT_THAT(std::string(bytes.begin(), bytes.end()),
                                 ::testing::ContainsRegex("\nprogrammer +serial +time +transfers +result\n"
                                                          "sim:0\\.0 .* success\nsim:1\\.0 .* success\n"));
                   }},
        BrokenCase{"several_programmers_errors_on_a_full_device", Sink::File, Sink::FullDevice,
                   [](const TempFolder&) { return std::vector<std::string>{"--sim", "--sim", "--all", "idcode"}; },
                   {"usb-updater: error: writing to standard error failed",
                    "usb-updater: idcode on 2 programmers: failed: writing to standard error failed"}},
        BrokenCase{"several_programmers_program_into_a_closed_pipe", Sink::ClosedPipe, Sink::File,
                   [](const TempFolder& folder) {
                     const std::string dat =
                         folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
                     return std::vector<std::string>{kBoardOptions + folder.file("a"), kBoardOptions + folder.file("b"),
                                                     "--all", "program", dat};
                   },
                   {"usb-updater: error: writing to standard output failed",
                    "usb-updater: program @/top.dat on 2 programmers: failed: writing to standard output failed"},
                   [](const TempFolder& folder) {
                     for (const char* board : {"a", "b"}) {
                       const auto verify = run_cli({kBoardOptions + folder.file(board), "verify",
                                                    folder.file("top.dat")});
                       EXPECT_EQ(verify.status, kExitOk) << board << " does not hold the design: " << verify.err;
                     }
                   }},
        // The jobs run to their end in fast mode too, the flash written whole.
        BrokenCase{"several_programmers_fast_spi_write_errors_into_a_closed_pipe", Sink::File, Sink::ClosedPipe,
                   [](const TempFolder& folder) {
                     const std::string spi = folder.write("image.spi", updater::testing::random_bytes(5000, 3));
                     return std::vector<std::string>{kBoardOptions + folder.file("a"), kBoardOptions + folder.file("b"),
                                                     "--all", "--fast-link", "spi-write", spi};
                   },
                   {"usb-updater: error: writing to standard error failed",
                    "usb-updater: spi-write @/image.spi on 2 programmers: failed: writing to standard error failed"},
                   [](const TempFolder& folder) {
                     for (const char* board : {"a", "b"}) {
                       const auto verify = run_cli({kBoardOptions + folder.file(board), "spi-verify",
                                                    folder.file("image.spi")});
                       EXPECT_EQ(verify.status, kExitOk) << board << " does not hold the image: " << verify.err;
                     }
                   }}),
    [](const ::testing::TestParamInfo<BrokenCase>& param) { return std::string(param.param.name); });

// The reader goes away in the middle of a read: the read still ends in its
// file, and the line after it finds the pipe closed. The read cannot end
// before the pipe is closed, since it waits for its FIFO's reader.
TEST(BrokenOutput, APipeClosedDuringAReadLetsItFinish) {
  TempFolder folder;
  const std::string fifo = folder.file("flash.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  Fd reading(ends[0]), writing(ends[1]);
  const StreamEnd err(Sink::File, folder.file("err.txt"));

  const pid_t cli = start_cli({"--sim", "spi-read", fifo, "--length", "0x100"}, writing.get(), err.fd());
  ASSERT_GT(cli, 0);
  writing.close();
  std::string first;
  for (char c; first.find('\n') == std::string::npos && ::read(reading.get(), &c, 1) == 1;) first += c;
  EXPECT_EQ(first, "SPI Flash ID Code: BF2541, 2097152 bytes\n");
  reading.close();
  const std::vector<uint8_t> read = updater::testing::read_bytes(fifo);  // lets the read end
  const Ended ended = wait_for(cli);

  EXPECT_EQ(ended.signal, 0) << "ended by signal " << ended.signal;
  EXPECT_EQ(ended.exit_status, kExitFailed);
  EXPECT_EQ(read.size(), 0x100u);
  const auto lines = split_lines(err.text());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "usb-updater: error: writing to standard output failed");
  EXPECT_EQ(lines.back(), "usb-updater: spi-read " + fifo + " --length=0x100 on sim:0.0: failed: writing to "
                          "standard output failed");
}

}  // namespace
}  // namespace updater::cli

#endif  // _WIN32
