// File names beyond ASCII, in a folder whose name is beyond ASCII too: every
// file a command opens, creates, renames or checks is found by its UTF-8
// name, on Windows as on Linux. And a DAT path longer than the job's
// 260-byte field is refused before anything is sent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/file_path.h"
#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_builder.h"

namespace updater::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::run_cli;
using updater::testing::TempFolder;

// "José дизайн": Latin-1 and Cyrillic letters and a space.
constexpr const char* kFolder = "Jos\xC3\xA9 \xD0\xB4\xD0\xB8\xD0\xB7\xD0\xB0\xD0\xB9\xD0\xBD";

// A folder beyond ASCII inside a fresh one, with files named in UTF-8.
class UnicodeFolder {
 public:
  UnicodeFolder() : path_(top_.path() / platform::file_path(kFolder)) { fs::create_directories(path_); }
  // The UTF-8 name of `name` in the folder.
  std::string file(const std::string& name) const { return platform::utf8_path(path_ / platform::file_path(name)); }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(path_ / platform::file_path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return file(name);
  }
  std::vector<uint8_t> read(const std::string& name) const {
    std::ifstream in(path_ / platform::file_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  bool exists(const std::string& name) const { return fs::exists(path_ / platform::file_path(name)); }
  // The names in the folder, in UTF-8.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(path_))
      out.push_back(platform::utf8_path(e.path().filename()));
    return out;
  }

 private:
  TempFolder top_;
  fs::path path_;
};

TEST(UnicodePaths, ProgramAndVerifyADatFileWithABoardFolderAndATraceBeyondAscii) {
  UnicodeFolder folder;
  const std::string dat = folder.write("caf\xC3\xA9.dat", tools::build_dat(updater::testing::small_design()));
  const std::string board = "--sim=idcode=0x049011CF,board=" + folder.file("Brett \xC3\xBC");
  const std::string trace = folder.file("spur-\xC3\x9F.txt");
  for (const char* command : {"program", "verify"}) {
    const auto r = run_cli({board, "--trace", trace, command, dat});
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr("status: Done... Success!")) << command;
  }
  // verify succeeding on the next run shows the board folder kept the FPGA.
  EXPECT_TRUE(folder.exists("Brett \xC3\xBC"));
  EXPECT_FALSE(folder.read("spur-\xC3\x9F.txt").empty()) << "the trace was written";
}

TEST(UnicodePaths, SpiWriteThenReadBackIntoAFileBeyondAsciiLeavesNoPartialFile) {
  UnicodeFolder folder;
  const std::vector<uint8_t> image = updater::testing::random_bytes(4096, 5);
  const std::string spi = folder.write("\xD0\xBE\xD0\xB1\xD1\x80\xD0\xB0\xD0\xB7.spi", image);  // "образ.spi"
  const std::string board = "--sim=board=" + folder.file("board");
  const auto write = run_cli({board, "spi-write", spi, "--verify"});
  ASSERT_EQ(write.status, 0) << write.err;
  const auto read = run_cli({board, "spi-read", folder.file("n\xC3\xA4me.bin"), "--length", "4096"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(folder.read("n\xC3\xA4me.bin"), image);
  for (const std::string& name : folder.names()) EXPECT_FALSE(name.ends_with(".partial")) << name;
}

TEST(UnicodePaths, FirmwareUpdateFromAFileBeyondAscii) {
  UnicodeFolder folder;
  const std::vector<uint8_t> code = updater::testing::random_bytes(0x1800, 6);
  const std::string upd = folder.write("firmware-\xC3\xBC.upd", code);
  const auto r = run_cli({"--sim=mode=bootloader,board=" + folder.file("board"), "fw-update", upd});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bootloader's memory: the code past its own first 4096 bytes.
  const std::vector<uint8_t> memory = folder.read("board/programmer-code.bin");
  ASSERT_GE(memory.size(), code.size());
  EXPECT_TRUE(std::equal(code.begin() + 0x1000, code.end(), memory.begin() + 0x1000));
}

// The job's field holds 259 bytes and its NUL. The limit counts the bytes
// of UTF-8, not the characters: "é" takes two.
TEST(UnicodePaths, ADatPathLongerThanTheJobHoldsIsRefusedBeforeAnyTransfer) {
  UnicodeFolder folder;
  const std::vector<uint8_t> dat = tools::build_dat(updater::testing::small_design());
  // A name of `bytes` bytes in all: the folder, '/', 20 "é", 'a's, ".dat".
  auto name_of_path_length = [&](std::size_t bytes) {
    std::string name;
    for (int i = 0; i < 20; ++i) name += "\xC3\xA9";
    const std::size_t fixed = folder.file("").size() + name.size() + 4;
    return name + std::string(bytes - fixed, 'a') + ".dat";
  };
  const std::string fits = folder.write(name_of_path_length(259), dat);
  const std::string too_long = folder.write(name_of_path_length(260), dat);
  ASSERT_EQ(fits.size(), 259u);
  ASSERT_EQ(too_long.size(), 260u);

  const std::string board = "--sim=idcode=0x049011CF";
  const std::string trace = folder.file("t");
  const auto refused = run_cli({board, "--trace", trace, "program", too_long});
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_EQ(testing::split_lines(refused.err).front(),
            "usb-updater: program: the path of the DAT file is longer than 259 bytes in UTF-8, all the FPGA job "
            "holds (it has 260): " +
                too_long);
  EXPECT_FALSE(folder.exists("t")) << "nothing was sent";

  const auto taken = run_cli({board, "program", fits});
  EXPECT_EQ(taken.status, 0) << taken.err;
}

}  // namespace
}  // namespace updater::cli
