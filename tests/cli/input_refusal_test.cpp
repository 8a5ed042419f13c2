// The files a command is given, judged before any programmer is touched:
// a file of another kind is refused by its name or its content, one that
// cannot be read with the system's reason.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "engine/engine.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

// ---- each kind of file to each command ------------------------------------------------

// The files, by the name they are given under; "holds-dat.bin" is a DAT
// image under a name that says nothing.
struct Files {
  explicit Files(const TempFolder& folder) {
    const std::vector<uint8_t> dat = tools::build_dat(updater::testing::small_design());
    folder.write("top.dat", dat);
    folder.write("holds-dat.bin", dat);
    folder.write("image.spi", updater::testing::random_bytes(5000, 3));
    folder.write("image.bin", updater::testing::random_bytes(5000, 4));
    folder.write("code.upd", updater::testing::random_bytes(0x1800, 5));
  }
};

struct KindCase {
  std::vector<std::string> command;  // "@" stands for the file
  const char* file;
  const char* refusal;  // what the refusal says, or nullptr when the file is taken
};

const KindCase kKindCases[] = {
    {{"program", "@"}, "top.dat", nullptr},
    {{"program", "@"}, "image.spi", "image.spi is an SPI flash image (SPI file), not a DAT file; it is for 'usb-updater spi-write'"},
    {{"program", "@"}, "code.upd", "code.upd is a programmer firmware update (UPD file), not a DAT file; it is for 'usb-updater fw-update'"},
    {{"program", "@"}, "holds-dat.bin", nullptr},
    {{"verify", "@"}, "image.spi", "image.spi is an SPI flash image (SPI file), not a DAT file"},
    {{"verify", "@"}, "top.dat", nullptr},
    {{"engine", "-adevice_info", "@"}, "code.upd", "code.upd is a programmer firmware update (UPD file), not a DAT file"},
    {{"engine", "-adevice_info", "@"}, "top.dat", nullptr},
    {{"fw-update", "@"}, "top.dat", "top.dat is an FPGA update (DAT file), not a firmware update (UPD file); it is for 'usb-updater program'"},
    {{"fw-update", "@"}, "image.spi", "image.spi is an SPI flash image (SPI file), not a firmware update (UPD file)"},
    {{"fw-update", "@"}, "code.upd", nullptr},
    {{"fw-update", "@"}, "image.bin", nullptr},
    {{"spi-write", "@"}, "image.spi", nullptr},
    {{"spi-write", "@"}, "image.bin", nullptr},
    {{"spi-write", "@"}, "top.dat",
     "top.dat is an FPGA update (DAT file), not an SPI flash image (SPI file); it is for 'usb-updater program'; "
     "with --raw, spi-write writes it into the flash as it is"},
    {{"spi-write", "@"}, "code.upd",
     "code.upd is a programmer firmware update (UPD file), not an SPI flash image (SPI file); it is for "
     "'usb-updater fw-update'; with --raw, spi-write writes it into the flash as it is"},
    {{"spi-write", "@"}, "holds-dat.bin",
     "holds-dat.bin holds an FPGA update (a DAT image: its header and CRC check), not an SPI flash image; it is for "
     "'usb-updater program'; with --raw, spi-write writes it into the flash as it is"},
    {{"spi-write", "@", "--verify"}, "top.dat", "with --raw, spi-write writes it into the flash as it is"},
    {{"spi-write", "@", "--raw"}, "top.dat", nullptr},
    {{"spi-write", "@", "--raw"}, "code.upd", nullptr},
    {{"spi-write", "@", "--raw"}, "holds-dat.bin", nullptr},
    {{"spi-verify", "@"}, "image.spi", nullptr},
    {{"spi-verify", "@"}, "top.dat", "top.dat is an FPGA update (DAT file), not an SPI flash image (SPI file); it is "
                                     "for 'usb-updater program'; with --raw, spi-verify compares the flash with it as it is"},
    {{"spi-verify", "@"}, "code.upd", "with --raw, spi-verify compares the flash with it as it is"},
    {{"spi-verify", "@"}, "holds-dat.bin", "holds-dat.bin holds an FPGA update (a DAT image"},
    {{"spi-verify", "@", "--raw"}, "holds-dat.bin", nullptr},
    {{"spi-verify", "@", "--raw"}, "code.upd", nullptr},
};

TEST(FileKinds, EachKindGivenToEachCommandIsTakenOrRefusedBeforeAnyTransfer) {
  TempFolder folder;
  const Files files(folder);
  for (const KindCase& c : kKindCases) {
    const std::string path = folder.file(c.file);
    // The board leaves the bus after its connection, so a file that is
    // taken costs one failed transfer, not a whole operation.
    std::vector<std::string> args = {"--sim=unplug_after=3", "--trace", folder.file("trace")};
    for (const std::string& word : c.command)
      args.push_back(word != "@" ? word : c.command[0] == "engine" ? engine::engine_file_argument(path) : path);
    const auto r = run_cli(args);
    const std::string what = c.command[0] + " " + c.file;
    if (c.refusal) {
      EXPECT_EQ(r.status, kExitUsage) << what << ": " << r.err;
      EXPECT_THAT(r.err, HasSubstr(c.refusal)) << what;
      EXPECT_FALSE(fs::exists(folder.file("trace"))) << what;
    } else {
      EXPECT_NE(r.status, kExitUsage) << what << ": " << r.err;
      EXPECT_THAT(r.err, HasSubstr("sim:0.0: Connected")) << what;
      EXPECT_THAT(r.err, Not(HasSubstr(", not "))) << what;
    }
    fs::remove(folder.file("trace"));
  }
}

// A DAT image is recognised by its header and CRC, so a damaged one, or a
// raw image whose header bytes happen to hold a plausible length, is an
// image like any other.
TEST(FileKinds, OnlyAWholeDatImageIsRefusedByItsContent) {
  TempFolder folder;
  std::vector<uint8_t> damaged = tools::build_dat(updater::testing::small_design());
  damaged[100] ^= 0x01;
  std::vector<uint8_t> short_length = updater::testing::random_bytes(5000, 6);
  short_length[25] = 0x80;  // a length of 4992: within the file, but the CRC does not match
  short_length[26] = 0x13;
  short_length[27] = short_length[28] = 0;
  for (const auto& [name, bytes] : {std::pair{"damaged.bin", damaged}, std::pair{"looks-like.bin", short_length},
                                    std::pair{"tiny.bin", std::vector<uint8_t>(10, 0x45)}}) {
    const std::string path = folder.write(name, bytes);
    const auto r = run_cli({"--sim=unplug_after=3", "spi-write", path});
    EXPECT_NE(r.status, kExitUsage) << name << ": " << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("holds an FPGA update"))) << name;
  }
}

// ---- files that cannot be read -----------------------------------------------------------

#ifndef _WIN32
// Runs the CLI in-process as a user who cannot read what root can: root
// reads every file whatever its mode, so a root test runs it in a child
// process that has become "nobody".
testing::CliResult run_cli_unprivileged(const std::vector<std::string>& args) {
  if (geteuid() != 0) return run_cli(args);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    const testing::CliResult r = run_cli(args);
    const std::string report = std::to_string(r.status) + "\n" + r.err;
    const bool sent = write(pipe_fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 101);
  }
  close(pipe_fds[1]);
  std::string report;
  char chunk[4096];
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  testing::CliResult r;
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0 || report.find('\n') == std::string::npos) {
    r.err = "the unprivileged child failed";
    return r;
  }
  r.status = std::stoi(report.substr(0, report.find('\n')));
  r.err = report.substr(report.find('\n') + 1);
  return r;
}

TEST(UnreadableFile, IsRefusedBeforeConnectingWithTheSystemsReason) {
  TempFolder folder;
  // Others may enter the folder; only the files are closed to them.
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const Files files(folder);
  const std::vector<std::vector<std::string>> commands = {
      {"program", "top.dat"}, {"verify", "top.dat"},    {"engine", "-aprogram", "top.dat"},
      {"fw-update", "code.upd"}, {"spi-write", "image.spi"}, {"spi-verify", "image.spi"},
  };
  for (const auto& command : commands) {
    const std::string path = folder.file(command.back());
    fs::permissions(path, fs::perms::none);
    std::vector<std::string> args = {"--sim", command[0]};
    for (std::size_t i = 1; i + 1 < command.size(); ++i) args.push_back(command[i]);
    args.push_back(command[0] == "engine" ? engine::engine_file_argument(path) : path);
    const auto r = run_cli_unprivileged(args);
    EXPECT_EQ(r.status, kExitUsage) << command[0] << ": " << r.err;
    EXPECT_EQ(r.err, "usb-updater: " + command[0] + ": " + args.back() + " cannot be read: Permission denied\n")
        << command[0];
    EXPECT_THAT(r.err, Not(HasSubstr("Connected")));
  }
}
#endif

}  // namespace
}  // namespace updater::cli
