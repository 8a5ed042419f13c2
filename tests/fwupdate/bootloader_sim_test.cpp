// The simulated bootloader: its replies, what it lets erase and write reach,
// its options, and its code memory kept in the board folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "fwupdate_rig.h"
#include "support/test_names.h"

namespace updater::testing {
namespace {

// Sends one request to the bench's board and returns the reply payload[0..1].
std::pair<uint8_t, uint8_t> exchange(BootloaderBench& bench, std::vector<uint8_t> payload) {
  // The checks are EXPECT because ASSERT macros need a function returning void; after a failed
  // send the fetch is still tried. The payload starts at reply[1], so reply[0] is left out of the
  // result.
  EXPECT_TRUE(bench.link.send_request(payload));
  Reply reply{};
  EXPECT_TRUE(bench.link.fetch_reply(reply));
  return {reply[1], reply[2]};
}

// The request is sized once and filled: GCC 12 at -O2 wrongly warns
// (-Warray-bounds) of an insert that grows a three-byte vector.
std::vector<uint8_t> write_request(uint32_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> p(3 + data.size());
  p[0] = 0x25;
  p[1] = static_cast<uint8_t>(address >> 8);
  p[2] = static_cast<uint8_t>(address);
  std::copy(data.begin(), data.end(), p.begin() + 3);
  return p;
}

// Only the low 16 bits of the address fit the request, high byte first, as in write_request.
std::vector<uint8_t> erase_request(uint32_t address) {
  return {0x22, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
}

// The code limits use different high and low bytes, so a swapped pair would fail. The last check
// ties the memory size to code_end: 0x5AFF is the last address, which makes 0x5B00 bytes.
TEST(SimBootloader, AnswersVersionAndCodeSpaceBigEndian) {
  BootloaderBench bench("bl=7,code_start=0x1200,code_end=0x5AFF");
  EXPECT_EQ(exchange(bench, {0x11}), std::make_pair(uint8_t{1}, uint8_t{7}));
  EXPECT_EQ(exchange(bench, {0x18}), std::make_pair(uint8_t{0x12}, uint8_t{0x00}));
  EXPECT_EQ(exchange(bench, {0x19}), std::make_pair(uint8_t{0x5A}, uint8_t{0xFF}));
  EXPECT_EQ(bench.bootloader().code_memory().size(), 0x5B00u);
}

// `taken` says whether the simulator accepts the block at all. A block that is only partly inside
// the code space still counts as taken.
struct WriteCase {
  const char* what;
  uint32_t address;
  bool taken;
};

void PrintTo(const WriteCase& row, std::ostream* os) { *os << row.what; }

class SimWrites : public ::testing::TestWithParam<WriteCase> {};

// code_start=0x0800 reaches into the bootloader's own 4096 bytes, which stay
// out of reach anyway.
TEST_P(SimWrites, ReachOnlyTheCodeSpaceAboveTheBootloader) {
  const WriteCase c = GetParam();
  BootloaderBench bench("code_start=0x0800,code_end=0x1FFF");
  const std::vector<uint8_t> data{1, 2, 3, 4, 5, 6, 7, 8};
  exchange(bench, write_request(c.address, data));

  const auto mem = bench.bootloader().code_memory();
  EXPECT_EQ(bench.bootloader().blocks_written(), c.taken ? 1u : 0u);
  EXPECT_EQ(bench.bootloader().refused(), c.taken ? 0u : 1u);
  // None of the data bytes is 0xFF, so each byte that reached the erased memory is counted, and a
  // refused write must leave the count at zero.
  const auto changed = std::count_if(mem.begin(), mem.end(), [](uint8_t b) { return b != 0xFF; });
  if (c.taken) {
    // The part of a block past code_end is dropped. At 0x1FFC only 0x2000 - 0x1FFC = 4 bytes land,
    // while 0x1FF8 still has room for all eight.
    const std::size_t room = std::min<std::size_t>(8, 0x2000 - c.address);
    EXPECT_EQ(changed, static_cast<std::ptrdiff_t>(room));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + room, mem.begin() + c.address));
  } else {
    EXPECT_EQ(changed, 0);
  }
}

// The cases sit on both sides of each limit. 0x0FF8 is the last block below 0x1000 and 0x0800
// equals code_start, yet both are refused because the bootloader's area takes precedence over the
// option.
INSTANTIATE_TEST_SUITE_P(Addresses, SimWrites,
                         ::testing::Values(WriteCase{"first code byte", 0x1000, true},
                                           WriteCase{"bootloader area", 0x0FF8, false},
                                           WriteCase{"below start", 0x0800, false},
                                           WriteCase{"last block", 0x1FF8, true},
                                           WriteCase{"straddling end", 0x1FFC, true},
                                           WriteCase{"past end", 0x2000, false}),
                         [](const auto& param) { return updater::testing::test_name(param.param.what); });

// A write can only turn ones into zeros, so the second write acts as an AND with the first: 0x0F
// and 0xF0 leave 0x00, while 0xAA and 0xFF leave 0xAA. Only an erase brings the ones back.
TEST(SimBootloader, WritingClearsBitsOnlyAndEraseSetsThemAgain) {
  BootloaderBench bench;
  exchange(bench, write_request(0x1200, {0x0F, 0xF0, 0xAA, 0x55, 0, 0, 0, 0}));
  exchange(bench, write_request(0x1200, {0xF0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  const auto mem = bench.bootloader().code_memory();
  EXPECT_EQ(std::vector<uint8_t>(mem.begin() + 0x1200, mem.begin() + 0x1204),
            (std::vector<uint8_t>{0x00, 0xF0, 0xAA, 0x55}));

  exchange(bench, erase_request(0x1200 + 3));  // any address inside the page
  // `mem` was taken before the erase, so this works only because code_memory() gives a live view
  // and not a copy. 0x1203 lies in the 512-byte page that starts at 0x1200, and that page held the
  // only written bytes.
  EXPECT_TRUE(std::all_of(mem.begin(), mem.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(bench.bootloader().pages_erased(), 1u);

  exchange(bench, erase_request(0x0000));  // the bootloader's own page
  // The count stays at 1 from the erase above; the refused request shows up in refused() instead.
  EXPECT_EQ(bench.bootloader().pages_erased(), 1u);
  EXPECT_EQ(bench.bootloader().refused(), 1u);
}

// Start code makes the board come back as another device, so the connection has to be fetched
// again. The old one is held in `before` to compare the paths and to show that it no longer takes
// reports.
TEST(SimBootloader, StartCodeComesBackAsJtagProgrammerWithTheNewFirmwareVersion) {
  BootloaderBench bench("fw=4,fw_after=9");
  const auto before = bench.board->connection();
  ASSERT_EQ(before->info().product_id, platform::kProductIdBootloader);
  EXPECT_TRUE(bench.link.send_request(std::vector<uint8_t>{0x30}));

  const auto after = bench.board->connection();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->info().product_id, platform::kProductIdProgrammer);
  EXPECT_NE(after->info().path, before->info().path);
  EXPECT_EQ(bench.board->firmware_version(), 9);
  EXPECT_EQ(bench.bootloader().starts(), 1u);
  // The old enumeration is gone: requests on it fail.
  const Request request{};
  EXPECT_FALSE(before->set_output_report(request));
}

class BadOption : public ::testing::TestWithParam<const char*> {};

// The cause must contain the part of the option before the equals sign, so that a user can tell
// which one was wrong: for "bl=256" it must contain "bl".
TEST_P(BadOption, IsRefusedWithItsName) {
  const std::string option = GetParam();
  const auto board = sim::Board::create("mode=bootloader," + option);
  EXPECT_FALSE(board);
  EXPECT_NE(board.cause().find(option.substr(0, option.find('='))), std::string::npos) << board.cause();
}

// Several values lie just outside their range: 0x10000 needs a 17th address bit, 256 and 0x100 do
// not fit a byte, and a code_start of 0x8000 is one above the default end 0x7FFF. The others are
// not numbers.
INSTANTIATE_TEST_SUITE_P(Options, BadOption,
                         ::testing::Values("code_end=0x10000", "code_start=0x8000", "code_start=x", "bl=256",
                                           "fw_after=0x100", "fw_after=new"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return updater::testing::test_name(param.param);
                         });

TEST(SimBootloader, HelpHasOneLineForEachOption) {
  const std::string help = sim::Bootloader::options_help();
  for (const char* key : {"  code_start=", "  code_end=", "  bl=", "  fw_after="})
    EXPECT_NE(help.find(key), std::string::npos) << key;
  // The board's help must contain the bootloader's help as one unbroken piece, so an option added
  // there shows up in both.
  EXPECT_NE(sim::Board::options_help().find(help), std::string::npos);
}

// The first bench lives in its own scope, so that it is gone before a second one opens the same
// folder. What the second shows can then only come from the saved file.
TEST(SimBootloader, CodeMemoryIsKeptInTheBoardFolder) {
  TempFolder folder;
  const std::string options = "board=" + folder.path().string();
  const auto image = code_image(0x1000 + 64);
  std::vector<uint8_t> kept;
  {
    BootloaderBench bench(options);
    EXPECT_TRUE(std::all_of(bench.bootloader().code_memory().begin(), bench.bootloader().code_memory().end(),
                            [](uint8_t b) { return b == 0xFF; }));  // no file yet: erased
    ASSERT_TRUE(bench.update.act_firmware_updaterExecute(folder.write("code.upd", image)));
    ASSERT_EQ(bench.board->save().cause(), "");
    // Copied, because the view refers to memory of a bench that ends with this scope.
    kept.assign(bench.bootloader().code_memory().begin(), bench.bootloader().code_memory().end());
  }
  const auto file = folder.path() / sim::Bootloader::kFileName;
  EXPECT_EQ(std::filesystem::file_size(file), 0x8000u);

  BootloaderBench again(options);
  const auto mem = again.bootloader().code_memory();
  EXPECT_TRUE(std::equal(mem.begin(), mem.end(), kept.begin(), kept.end()));
  // Compared from 0x1000 on, since the update does not write the first 4096 bytes of the image.
  // That leaves 64 bytes to match.
  EXPECT_TRUE(std::equal(image.begin() + 0x1000, image.end(), mem.begin() + 0x1000));
}

TEST(SimBootloader, RefusesAKeptCodeMemoryLargerThanItsAddressSpace) {
  TempFolder folder;
  // One byte more than the 0x8000 that a saved code memory has with default options. The board
  // must refuse to open rather than cut the file short.
  folder.write(sim::Bootloader::kFileName, std::vector<uint8_t>(0x8001, 0));
  const auto board = sim::Board::create("mode=bootloader,board=" + folder.path().string());
  EXPECT_FALSE(board);
  EXPECT_NE(board.cause().find(sim::Bootloader::kFileName), std::string::npos) << board.cause();
}

}  // namespace
}  // namespace updater::testing
