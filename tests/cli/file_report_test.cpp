// `usb-updater inspect`: what a file holds, told without a programmer, for
// sound, damaged and hostile files of each kind, in text and in JSON.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Set only when the parser's header is found; the JSON test at the end of the file is compiled in
// full or as a skipped test depending on it.
#define UPDATER_HAVE_JSON_PARSER 1
#endif

#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "tools/dat_design.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::run_cli;
using testing::split_lines;
using updater::testing::TempFolder;

std::vector<uint8_t> small_dat() { return tools::build_dat(updater::testing::small_design()); }

// Flips one bit past the 56-byte header and keeps the size, so the report still gets as far as its
// length line and the damage shows up as a CRC mismatch.
std::vector<uint8_t> damaged_dat() {
  std::vector<uint8_t> image = small_dat();
  image[300] ^= 0x80;
  return image;
}

std::vector<uint8_t> upd(std::size_t size) { return updater::testing::random_bytes(size, 11); }

// An SPI image: 1000 bytes of data and 200 erased ones.
std::vector<uint8_t> spi_image() {
  std::vector<uint8_t> image = updater::testing::random_bytes(1200, 12);
  // Random data may contain 0xFF by chance, which would count as erased. Replacing it first leaves
  // exactly the 200 filled bytes as 0xFF, so the erased counts expected below are exact.
  std::replace(image.begin(), image.end(), uint8_t{0xFF}, uint8_t{0xFE});
  std::fill(image.begin() + 1000, image.end(), uint8_t{0xFF});
  return image;
}

struct InspectCase {
  const char* name;  // the file's name, which tells its kind
  // A plain function pointer, so the table can hold both the helpers above and lambdas without
  // captures; the bytes are built only when the case runs.
  std::vector<uint8_t> (*bytes)();
  // 0 for a sound file, 1 for one that is damaged or not usable.
  int status;
  // Prefixes, so text that varies, such as a CRC value, can be left out. The report may have more
  // lines than are listed here.
  std::vector<std::string> lines;  // the start of each line of the report, in order
};

// The expected numbers follow from the sizes. For fw.upd, 0x2800 is 10240 bytes, less the 4096 not
// sent gives 6144, ending at 27FFh; big.upd is 0x9000 bytes and so ends at 8FFFh, past 7FFFh. For
// image.spi, 1835008 - 1200 = 1833808 bytes of padding, and the file's own 200 make 1834008
// erased. The same DAT bytes are refused under .spi but recognised under .bin, where the content
// decides.
const InspectCase kCases[] = {
    {"top.dat", small_dat, 0,
     {"top.dat: DAT file, ", "  length     ", "  CRC        ", "  part       IDCODE 049011CF (mask 07FFFFFF): family A, 625 rows of 2 column blocks, boundary scan 288 bits",
      "  data       FPGA array, FlashROM, NVM block 0", "  encrypted  none",
      "  actions    device_info, read_idcode, erase, program, verify, verify_device_info, read_usercode"}},
    {"bad.dat", damaged_dat, 1, {"bad.dat: DAT file, ", "  length  ", "  CRC     expected "}},
    {"short.dat", [] { return std::vector<uint8_t>(30, 0); }, 1,
     {"short.dat: DAT file, 30 bytes: damaged: the file holds 30 bytes, less than the 56-byte header"}},
    {"empty.dat", [] { return std::vector<uint8_t>{}; }, 1, {"empty.dat: DAT file, 0 bytes: damaged: "}},
    {"fw.upd", [] { return upd(0x2800); }, 0,
     {"fw.upd: UPD file, 10240 bytes: sound",
      "  writes      6144 bytes, to code addresses 1000h-27FFh (the file's first 4096 bytes are never sent)",
      "  code space  fits the default 1000h-7FFFh; the bootloader tells its own once connected"}},
    {"big.upd", [] { return upd(0x9000); }, 1,
     {"big.upd: UPD file, 36864 bytes: not usable: its code reaches 8FFFh, past the end of the default code space (7FFFh)"}},
    {"tiny.upd", [] { return upd(0x800); }, 1,
     {"tiny.upd: UPD file, 2048 bytes: not usable: it holds no code after its first 4096 bytes"}},
    {"image.spi", spi_image, 0,
     {"image.spi: SPI image, 1200 bytes: sound",
      "  programs  0x000000-0x1BFFFF: 1200 bytes of the file, then 1833808 erased bytes (0xFF)",
      "  erased    1834008 of the 1835008 bytes are 0xFF (99.9 %), 200 of them from the file"}},
    {"empty.spi", [] { return std::vector<uint8_t>{}; }, 1, {"empty.spi: SPI image, 0 bytes: not usable: the file is empty"}},
    {"dat.spi", small_dat, 1, {"dat.spi: SPI image, ", }},
    {"backup.bin", spi_image, 0, {"backup.bin: SPI image, 1200 bytes: sound", "  kind      taken as an SPI image"}},
    {"design.bin", small_dat, 0, {"design.bin: DAT file, "}},
};

TEST(Inspect, TellsWhatEachKindOfFileHolds) {
  TempFolder folder;
  for (const InspectCase& c : kCases) {
    const std::string path = folder.write(c.name, c.bytes());
    const auto r = run_cli({"inspect", path});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    // Must stop the test here: the lines below index into the report, and a shorter one would be
    // read past its end.
    ASSERT_GE(lines.size(), c.lines.size()) << c.name << ": " << r.out;
    // The report names the file as it was given.
    lines[0] = lines[0].substr(folder.path().string().size() + 1);
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_THAT(lines[i], StartsWith(c.lines[i])) << c.name;
    // The verdict is the last line on standard error, apart from the report on standard output,
    // and it names the file by its full path.
    EXPECT_THAT(split_lines(r.err).back(), StartsWith("usb-updater: inspect " + path + ": ")) << c.name;
    EXPECT_THAT(split_lines(r.err).back(), HasSubstr(c.status == 0 ? ": 1 file sound: success" : ": failed: "));
  }
}

TEST(Inspect, NeedsNoProgrammerAndRefusesOptionsForOne) {
  TempFolder folder;
  const std::string dat = folder.write("top.dat", small_dat());
  // No --sim: it never looks for a programmer.
  EXPECT_EQ(run_cli({"inspect", dat}).status, 0);
  // A simulated programmer may be offered and is simply not needed; what is refused below is
  // choosing programmers, or chaining inspect with another command by "+".
  EXPECT_EQ(run_cli({"--sim", "inspect", dat}).status, 0);
  EXPECT_EQ(run_cli({"--sim", "--all", "inspect", dat}).status, kExitUsage);
  EXPECT_EQ(run_cli({"--device", "sim:0.0", "inspect", dat}).status, kExitUsage);
  EXPECT_EQ(run_cli({"inspect"}).status, kExitUsage);
  EXPECT_EQ(run_cli({"--sim", "inspect", dat, "+", "idcode"}).status, kExitUsage);
}

TEST(Inspect, AnUnreadableFileIsStatusTwoAndTheOthersAreStillShown) {
  TempFolder folder;
  const std::string dat = folder.write("top.dat", small_dat());
  const std::string bad = folder.write("bad.dat", damaged_dat());
  // Only makes the path; nothing is written there, so opening it fails.
  const std::string missing = folder.file("missing.dat");
  // The missing file stands between the other two, so a report on the last one proves that the run
  // went on after the failure. The damaged file alone would give 1; the unreadable one outranks
  // it.
  const auto r = run_cli({"inspect", dat, missing, bad});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_THAT(r.out, HasSubstr(dat + ": DAT file"));
  EXPECT_THAT(r.out, HasSubstr(bad + ": DAT file"));
  EXPECT_THAT(r.err, HasSubstr("usb-updater: inspect: " + missing + " cannot be read: No such file or directory\n"));
  // A folder exists but cannot be read as a file, so the system's reason differs from the one for
  // a missing file.
  const auto folder_given = run_cli({"inspect", folder.path().string()});
  EXPECT_EQ(folder_given.status, kExitUsage);
  EXPECT_THAT(folder_given.err, HasSubstr("cannot be read: Is a directory"));
}

// Files of every kind with hostile content: each gets a verdict, nothing
// reads past its end (the sanitizers watch), nothing crashes.
TEST(Inspect, HostileFilesGetAVerdict) {
  TempFolder folder;
  std::vector<std::string> args = {"inspect"};
  // The sizes sit around the 56-byte header: one byte short of it, exactly it, one byte more, and
  // some data after it.
  for (std::size_t size : {1u, 55u, 56u, 57u, 300u}) {
    for (const char* extension : {".dat", ".spi", ".upd", ".bin"}) {
      std::vector<uint8_t> bytes = updater::testing::random_bytes(size, static_cast<unsigned>(size));
      // A length field that points far past the end, and a table offset at the end.
      if (size >= 56) {
        bytes[24] = static_cast<uint8_t>(size - 1);
        // Bytes 25 to 28 hold the length, low byte first, so this claims 4294967295 bytes. The
        // size check above keeps these indexes inside the file.
        bytes[25] = bytes[26] = bytes[27] = bytes[28] = 0xFF;
      }
      args.push_back(folder.write("hostile-" + std::to_string(size) + extension, bytes));
    }
  }
  // All twenty files go through one run, so a crash on one would also lose the verdicts of those
  // after it.
  const auto r = run_cli(args);
  EXPECT_EQ(r.status, 1) << r.err;
  // Starts at 1 because args[0] is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) EXPECT_THAT(r.out, HasSubstr(args[i] + ": ")) << args[i];
}

#ifdef UPDATER_HAVE_JSON_PARSER
TEST(Inspect, JsonGivesOneObjectPerFile) {
  TempFolder folder;
  const std::string dat = folder.write("top.dat", small_dat());
  const std::string bad = folder.write("bad.dat", damaged_dat());
  const std::string fw = folder.write("fw.upd", upd(0x2800));
  const std::string spi = folder.write("image.spi", spi_image());
  const std::string missing = folder.file("missing.spi");
  const auto r = run_cli({"--json", "inspect", dat, bad, fw, spi, missing});
  EXPECT_EQ(r.status, kExitUsage);
  const std::vector<std::string> lines = split_lines(r.out);
  // Even the missing file gets its line, in the order given; the fixed indexes below rely on both.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  std::vector<nlohmann::json> objects;
  // Parsing throws on a line that is not one complete JSON value, which fails the test.
  for (const std::string& line : lines) objects.push_back(nlohmann::json::parse(line));

  const nlohmann::json& sound = objects[0];
  EXPECT_EQ(sound["file"], dat);
  EXPECT_EQ(sound["kind"], "dat");
  EXPECT_EQ(sound["sound"], true);
  EXPECT_TRUE(sound["problem"].is_null());
  EXPECT_EQ(sound["crc"]["matches"], true);
  EXPECT_EQ(sound["crc"]["computed"], sound["crc"]["stored"]);
  EXPECT_EQ(sound["idcode"], "049011CF");
  EXPECT_EQ(sound["part"]["mask"], "07FFFFFF");
  EXPECT_EQ(sound["part"]["family"], "A");
  EXPECT_EQ(sound["part"]["rows"], 625);
  EXPECT_EQ(sound["part"]["blocks"], 2);
  EXPECT_EQ(sound["data"], nlohmann::json::array({"array", "flashrom", "nvm0"}));
  EXPECT_EQ(sound["encrypted"], nlohmann::json::array());
  EXPECT_EQ(sound["pass_key"], false);
  // The same seven actions that the text report lists for this design.
  EXPECT_EQ(sound["actions"].size(), 7u);
  EXPECT_EQ(sound["size"], sound["length"]);

  const nlohmann::json& damaged = objects[1];
  EXPECT_EQ(damaged["sound"], false);
  EXPECT_EQ(damaged["damaged"], true);
  EXPECT_EQ(damaged["crc"]["matches"], false);
  EXPECT_NE(damaged["crc"]["computed"], damaged["crc"]["stored"]);
  EXPECT_THAT(damaged["problem"].get<std::string>(), StartsWith("CRC verification failed."));

  EXPECT_EQ(objects[2]["kind"], "upd");
  // 0x2800 bytes less the first 0x1000, the 6144 of the text report.
  EXPECT_EQ(objects[2]["written"], 0x1800);
  EXPECT_EQ(objects[2]["fits"], true);
  EXPECT_EQ(objects[2]["code_space"]["end"], "7FFF");

  EXPECT_EQ(objects[3]["kind"], "spi");
  EXPECT_EQ(objects[3]["from_file"], 1200);
  EXPECT_EQ(objects[3]["padding"], 0x1C0000 - 1200);
  // Everything but the 1000 data bytes: the padding plus the 200 erased bytes in the file.
  EXPECT_EQ(objects[3]["erased"], 0x1C0000 - 1000);

  EXPECT_EQ(objects[4]["readable"], false);
  EXPECT_EQ(objects[4]["error"], "No such file or directory");
}
#else
// Keeps the test's name, so a build without the parser reports it as skipped instead of dropping
// it silently.
TEST(Inspect, JsonGivesOneObjectPerFile) { GTEST_SKIP() << "no JSON parser (nlohmann-json) for this build's target"; }
#endif

}  // namespace
}  // namespace updater::cli
