// The firmware update against the simulated bootloader: what goes over the
// wire, when it pauses, what the log shows and what lands in code memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "fwupdate_rig.h"
#include "support/test_names.h"

namespace updater::testing {
namespace {

// First address the update writes. Offsets in the file equal addresses in the device, so the first
// 4096 bytes of an image are never sent and a file needs more than kBase bytes to hold code.
constexpr uint32_t kBase = 0x1000;

// Returns a copy, which stays as it is when the memory changes later. The range must lie inside
// the code memory, as nothing here checks it.
std::vector<uint8_t> memory_at(const sim::Bootloader& bl, std::size_t address, std::size_t n) {
  const auto mem = bl.code_memory();
  return {mem.begin() + address, mem.begin() + address + n};
}

// With offset kBase this is the part of an image that the update is expected to write.
std::vector<uint8_t> tail_from(const std::vector<uint8_t>& bytes, std::size_t offset) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end()};
}

// The 16-bit address of a "> 01 25 HH LL ..." or "> 01 22 HH LL ..." line.
uint32_t address_of(const std::string& request) {
  // Eight characters precede the address: "> ", "01 " and the command with its space. "> 01 25 10
  // 38 ..." gives 0x10 and 0x38, so 0x1038. A line without two hex numbers there leaves zeros.
  unsigned hi = 0, lo = 0;
  std::sscanf(request.c_str() + 8, "%2X %2X", &hi, &lo);
  return hi << 8 | lo;
}

// The form with "!" marks a transfer that failed. Both forms count here, so a request that could
// not be sent is still seen as an attempt.
bool is_fetch(const std::string& event) { return event.rfind("< ", 0) == 0 || event.rfind("<!", 0) == 0; }
bool is_request(const std::string& event) { return event.rfind("> ", 0) == 0 || event.rfind(">!", 0) == 0; }

std::vector<uint8_t> with(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The file name is fixed, so a second call of upd in one test replaces the first file. The folder
// is a member and outlives the update that reads from it.
struct FirmwareUpdateTest : ::testing::Test {
  TempFolder folder;
  std::string upd(const std::vector<uint8_t>& bytes) { return folder.write("code.upd", bytes); }
};

TEST_F(FirmwareUpdateTest, CompleteUpdateLogsItsStepsAndStartsTheWrittenCode) {
  BootloaderBench bench;
  const auto image = code_image(kBase + 16);
  const std::string path = upd(image);

  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(path));

  // These are the lines left at the end, not all that were shown. "Writing device" is missing
  // because "Done" replaced it, and "Code started" then replaced "Done". The size 1010h is the
  // whole file, including the 4096 bytes that are not written.
  EXPECT_EQ(bench.log.log_lines(), (std::vector<std::string>{
                                   "Programming file '" + path + "' started.",
                                   "Size: 1010h",
                                   "Bootloader version: 3",
                                   "Available code space: 1000h-7FFFh",
                                   "Erasing device",
                                   "Page 64 of 64 done",
                                   "Code started",
                               }));
  EXPECT_EQ(memory_at(bench.bootloader(), kBase, 16), tail_from(image, kBase));
  EXPECT_EQ(bench.bootloader().starts(), 1u);
  EXPECT_EQ(bench.board->mode(), sim::ProgrammerMode::Jtag);
  // "Done" is shown before the start code goes out, then replaced.
  const int done = bench.find("replace: Done");
  // Stops here when the line is missing, because the negative result would be used as an index
  // below.
  ASSERT_GE(done, 0);
  EXPECT_EQ(bench.events[done + 1], request_line({0x30}));
  EXPECT_EQ(bench.events[done + 2], "replace: Code started");
}

// Every request byte for byte: each sets its listed bytes and keeps the rest
// of what the previous reply left in the buffer; start code is zeroed.
TEST_F(FirmwareUpdateTest, RequestsCarryTheLeftoversOfThePreviousReply) {
  // Both options are picked to leave visible remains: 90 and 0x34 are nonzero and differ from each
  // other. A code_start below 0x1000 also keeps the block at 0x1000 acceptable.
  BootloaderBench bench("bl=90,code_start=0x0F34");
  const auto image = code_image(kBase + 8);
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(image)));

  std::vector<std::string> requests;
  for (const auto& e : bench.events)
    if (is_request(e)) requests.push_back(e);
  // Three queries, erases of pages 0 to 64, one block and start code make 70 requests, which is
  // why the block is at index 68 and start code at 69.
  ASSERT_EQ(requests.size(), 3u + 65u + 1u + 1u);
  EXPECT_EQ(requests[0], request_line({0x11}));
  // The request for the code start sets only the command byte, so the 90 from the version reply is
  // still behind it. The request for the end carries the 0x34 of the start reply in the same way.
  EXPECT_EQ(requests[1], request_line({0x18, 90}));    // version reply's payload[1]
  EXPECT_EQ(requests[2], request_line({0x19, 0x34}));  // start reply's low byte
  for (uint32_t p = 0; p <= 64; ++p)
    EXPECT_EQ(requests[3 + p], request_line({0x22, static_cast<uint8_t>(p * 2), 0})) << "page " << p;
  EXPECT_EQ(requests[68], request_line(with({0x25, 0x10, 0x00}, tail_from(image, kBase))));
  EXPECT_EQ(requests[69], request_line({0x30}));
}

struct BlockCase {
  std::size_t blocks;
};

void PrintTo(const BlockCase& row, std::ostream* os) { *os << row.blocks << " blocks"; }

class WholeBlocks : public FirmwareUpdateTest, public ::testing::WithParamInterface<BlockCase> {};

// The file length is an exact multiple of eight past kBase, so k blocks need k writes and no
// filling. Everything behind the last block up to 0x7FFF must still read as erased.
TEST_P(WholeBlocks, GoToConsecutiveAddressesFrom1000h) {
  const std::size_t k = GetParam().blocks;
  BootloaderBench bench;
  const auto image = code_image(kBase + 8 * k);
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(image)));

  const auto writes = bench.requests(0x25);
  ASSERT_EQ(writes.size(), k);
  for (std::size_t i = 0; i < k; ++i) EXPECT_EQ(address_of(writes[i]), kBase + 8 * i) << "block " << i;
  EXPECT_EQ(bench.bootloader().blocks_written(), k);
  EXPECT_EQ(memory_at(bench.bootloader(), kBase, 8 * k), tail_from(image, kBase));
  const auto rest = memory_at(bench.bootloader(), kBase + 8 * k, 0x8000 - kBase - 8 * k);
  EXPECT_TRUE(std::all_of(rest.begin(), rest.end(), [](uint8_t b) { return b == 0xFF; }));
}

// 300 blocks reach up to 0x1960, so the address carries into its high byte on the way: block 32 is
// the first at 0x1100.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeBlocks, ::testing::Values(BlockCase{1}, BlockCase{10}, BlockCase{300}),
                         [](const ::testing::TestParamInfo<BlockCase>& param) {
                           return updater::testing::test_name("blocks", param.param.blocks);
                         });

// last_page is (code_end + 1) / 512, the page that begins right after the code space. For 0x11FF
// that is 0x1200 / 512 = 9.
struct EraseCase {
  const char* options;
  uint32_t last_page;
  const char* code_space;
};

void PrintTo(const EraseCase& row, std::ostream* os) { *os << "--sim=" << row.options; }

class ErasePages : public FirmwareUpdateTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(ErasePages, RunFromPageZeroToThePageAfterTheEnd) {
  const EraseCase c = GetParam();
  BootloaderBench bench(c.options);
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(code_image(kBase + 8))));

  const auto erases = bench.requests(0x22);
  // One more than last_page, because page 0 is requested too, although the bootloader refuses to
  // erase its own area.
  ASSERT_EQ(erases.size(), c.last_page + 1);
  // The mask follows the 16-bit address field of the request: page 128 would be at 0x10000 and
  // goes out as address 0.
  for (uint32_t p = 0; p <= c.last_page; ++p)
    EXPECT_EQ(address_of(erases[p]), (p * 512) & 0xFFFF) << "page " << p;

  const std::string last = "Page " + std::to_string(c.last_page) + " of " + std::to_string(c.last_page) + " done";
  const auto lines = bench.log.log_lines();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], std::string("Available code space: ") + c.code_space);
  EXPECT_EQ(lines[5], last);  // it replaced "Initializing", and stays above the writing
  // The final page line must be the last thing logged before writing begins, with no other event
  // between them.
  EXPECT_EQ(bench.events[bench.find("add: Writing device") - 1], "replace: " + last);
}

INSTANTIATE_TEST_SUITE_P(
    CodeSpaceEnds, ErasePages,
    ::testing::Values(EraseCase{"", 64, "1000h-7FFFh"}, EraseCase{"code_end=0x1FFF", 16, "1000h-1FFFh"},
                      EraseCase{"code_end=0x11FF", 9, "1000h-11FFh"},
                      // the page after 0xFFFF wraps to address 0 in the 16-bit field
                      EraseCase{"code_end=0xFFFF", 128, "1000h-FFFFh"}),
    [](const ::testing::TestParamInfo<EraseCase>& param) { return updater::testing::test_name(param.param.options); });

// Pauses are recorded in the same event list as the transfers, so their place can be checked:
// request, pause, reply. An erase waits 5 ms, a write 1 ms, and the three queries get their reply
// fetched at once.
TEST_F(FirmwareUpdateTest, EachPauseFallsBetweenItsRequestAndItsReply) {
  BootloaderBench bench;
  const std::size_t blocks = 12;
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(code_image(kBase + 8 * blocks))));

  int checked = 0;
  for (std::size_t i = 0; i + 2 < bench.events.size(); ++i) {
    const std::string& e = bench.events[i];
    // Start code is left out because no reply is fetched after it.
    if (!is_request(e) || e == request_line({0x30})) continue;
    // The command is the two hex digits after "> 01 ", which start at character 5.
    const unsigned long command = std::stoul(e.substr(5, 2), nullptr, 16);
    const std::string pause = command == 0x22 ? "sleep 5" : command == 0x25 ? "sleep 1" : "";
    if (pause.empty()) {
      EXPECT_TRUE(is_fetch(bench.events[i + 1])) << e;
    } else {
      EXPECT_EQ(bench.events[i + 1], pause) << e;
      EXPECT_TRUE(is_fetch(bench.events[i + 2])) << e;
    }
    ++checked;
  }
  // Makes sure that the loop really looked at every exchange: 3 + 65 + 12 = 80. Without it an
  // empty event list would pass.
  EXPECT_EQ(checked, 3 + 65 + static_cast<int>(blocks));
  // 65 erases of 5 ms and 12 writes of 1 ms add up to 337 ms, so no pause beyond those is allowed
  // either.
  EXPECT_EQ(bench.clock.slept_ms(), 65u * 5u + blocks);
}

// Progress goes by the address and not by the bytes written: a line appears when the next address
// is a multiple of 80. From 4096 the first ones are 4160 and 4240; the next, 4320, lies past the
// file's 4296 bytes.
TEST_F(FirmwareUpdateTest, WriteProgressReplacesTheLastLineEveryEightyBytesOfAddress) {
  BootloaderBench bench;
  const std::size_t size = kBase + 8 * 25;  // 4296
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(code_image(size))));

  std::vector<std::string> progress;
  for (const auto& e : bench.events)
    if (e.rfind("replace: Byte ", 0) == 0) progress.push_back(e);
  EXPECT_EQ(progress, (std::vector<std::string>{"replace: Byte 4160 of 4296 done", "replace: Byte 4240 of 4296 done"}));

  // The first one follows the reply to the eighth block (address 1038h).
  const auto writes = bench.requests(0x25);
  const int eighth = bench.find(writes[7]);
  ASSERT_GE(eighth, 0);
  EXPECT_EQ(address_of(writes[7]), 0x1038u);
  // After the eighth request come its pause, its reply and then the progress line, at offsets 1, 2
  // and 3. That block covers 1038h to 103Fh, so the next address is 1040h, or 4160.
  EXPECT_TRUE(is_fetch(bench.events[eighth + 2]));
  EXPECT_EQ(bench.events[eighth + 3], progress[0]);
  // "Writing device" was the line the progress replaced.
  EXPECT_LT(bench.find("add: Writing device"), eighth);
}

class PartialLastBlock : public FirmwareUpdateTest, public ::testing::WithParamInterface<std::size_t> {};

// The file ends 1, 5 or 7 bytes into its second block. The request still carries eight bytes: with
// a tail of 5, three bytes of 0xFF follow, which leave erased memory unchanged.
TEST_P(PartialLastBlock, IsFilledWithTheErasedValue) {
  const std::size_t tail = GetParam();
  BootloaderBench bench;
  const auto image = code_image(kBase + 8 + tail);
  ASSERT_TRUE(bench.update.act_firmware_updaterExecute(upd(image)));

  std::vector<uint8_t> last_block(image.begin() + kBase + 8, image.end());
  // Growing the vector adds 0xFF behind the file's own bytes, which gives the block expected both
  // on the wire and in memory.
  last_block.resize(8, 0xFF);
  const auto writes = bench.requests(0x25);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], request_line(with({0x25, 0x10, 0x08}, last_block)));
  EXPECT_EQ(memory_at(bench.bootloader(), kBase + 8, 8), last_block);
}

INSTANTIATE_TEST_SUITE_P(Tails, PartialLastBlock, ::testing::Values(1u, 5u, 7u),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return updater::testing::test_name("tail", param.param);
                         });

// `size` is the length of the whole file, with the 4096 bytes at its start that are not written.
struct SizeCase {
  std::size_t size;
  bool fits;
};

void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.size << " bytes"; }

class SizeTest : public FirmwareUpdateTest, public ::testing::WithParamInterface<SizeCase> {};

// Code space end 13FFh: a file may reach address 13FFh, its size 1400h.
TEST_P(SizeTest, RefusesAFileThatReachesPastTheCodeSpaceBeforeErasing) {
  const SizeCase c = GetParam();
  BootloaderBench bench("code_end=0x13FF");
  const auto image = code_image(c.size);
  const bool ok = bench.update.act_firmware_updaterExecute(upd(image));

  EXPECT_EQ(ok, c.fits);
  if (c.fits) {
    EXPECT_EQ(memory_at(bench.bootloader(), kBase, c.size - kBase), tail_from(image, kBase));
    return;
  }
  const auto lines = bench.log.log_lines();
  ASSERT_GE(lines.size(), 2u);
  // The refusal comes directly after the code space line, so no "Erasing device" may stand between
  // them.
  EXPECT_EQ(lines[lines.size() - 2], "Available code space: 1000h-13FFh");
  EXPECT_EQ(lines.back(), "Error: programming file is to big for target.");
  EXPECT_TRUE(bench.requests(0x22).empty());
  EXPECT_EQ(bench.bootloader().pages_erased(), 0u);
  EXPECT_EQ(bench.bootloader().starts(), 0u);
}

// 0x1400 puts the last byte exactly at 13FFh and 0x1401 is one byte too long. The second holds
// only 0x401 bytes of code, so the check has to use the file's whole length. The last case is
// still too long with 4096 bytes taken off.
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
                         ::testing::Values(SizeCase{0x1400, true}, SizeCase{0x1401, false},
                                           SizeCase{0x1400 + 4096 + 1, false}),
                         [](const ::testing::TestParamInfo<SizeCase>& param) {
                           return updater::testing::test_name("size", param.param.size, 4);
                         });

class UnopenableFile : public FirmwareUpdateTest, public ::testing::WithParamInterface<std::string> {};

// The parameter names a kind of path, because the temporary folder is known only once the test
// runs: the folder itself, an empty path, or a file that does not exist.
TEST_P(UnopenableFile, IsReportedAsNotFoundWithoutTalkingToTheBootloader) {
  BootloaderBench bench;
  const std::string which = GetParam();
  const std::string path = which == "folder" ? folder.path().string()
                           : which == "none" ? std::string()
                                             : (folder.path() / "missing.upd").string();
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(path));
  // The error is the only line, so the "started" line must not appear before the file has been
  // opened.
  EXPECT_EQ(bench.log.log_lines(), std::vector<std::string>{"Error: file not found."});
  EXPECT_TRUE(std::none_of(bench.events.begin(), bench.events.end(), is_request));
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenableFile, ::testing::Values("missing", "none", "folder"),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

// size_line is the exact log text for the length, in hex with at least four digits.
struct ShortCase {
  std::size_t size;
  const char* size_line;
};

void PrintTo(const ShortCase& row, std::ostream* os) { *os << row.size << " bytes"; }

class ShortFile : public FirmwareUpdateTest, public ::testing::WithParamInterface<ShortCase> {};

// Nothing of such a file is written; erasing for it would leave the
// programmer without code.
TEST_P(ShortFile, IsRefusedBeforeAnythingIsErased) {
  const ShortCase c = GetParam();
  BootloaderBench bench;
  const std::string path = upd(code_image(c.size));
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(path));
  EXPECT_EQ(bench.log.log_lines(),
            (std::vector<std::string>{
                "Programming file '" + path + "' started.", c.size_line,
                "Error: programming file holds no code after its first 4096 bytes; nothing was erased."}));
  EXPECT_TRUE(std::none_of(bench.events.begin(), bench.events.end(), is_request));
}

// 4096 is the largest length that is refused: such a file ends just where the code would begin.
INSTANTIATE_TEST_SUITE_P(Sizes, ShortFile,
                         ::testing::Values(ShortCase{0, "Size: 0000h"}, ShortCase{1, "Size: 0001h"},
                                           ShortCase{4095, "Size: 0FFFh"}, ShortCase{4096, "Size: 1000h"}),
                         [](const ::testing::TestParamInfo<ShortCase>& param) {
                           return updater::testing::test_name("size", param.param.size, 4);
                         });

// Fetch and send indexes on a fresh board: 0 version, 1 start, 2 end,
// 3 + p erase of page p, 68 + b write of block b, then start code.
struct TransferFault {
  const char* what;
  // Zero-based index of the send that fails; -1 means that no send fails. The same holds for
  // fail_fetch_at. Before start code each request has one reply, so both indexes follow the same
  // numbering.
  int64_t fail_send_at;
  int64_t fail_fetch_at;
  const char* last_line;
  // Counts the attempts, with the failed one included: a fault at page 5 gives six, for pages 0 to
  // 5.
  std::size_t erase_requests;
};

void PrintTo(const TransferFault& row, std::ostream* os) { *os << row.what; }

class TransferFaults : public FirmwareUpdateTest, public ::testing::WithParamInterface<TransferFault> {};

TEST_P(TransferFaults, StopTheUpdateBeforeStartCodeWithAnErrorLine) {
  const TransferFault c = GetParam();
  BootloaderBench bench;
  bench.board->faults().fail_send_at = c.fail_send_at;
  bench.board->faults().fail_fetch_at = c.fail_fetch_at;
  // Ten blocks, so that a fault at block 3 falls in the middle of writing with further blocks
  // still to come.
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(upd(code_image(kBase + 8 * 10))));

  EXPECT_EQ(bench.log.log_lines().back(), c.last_line);
  EXPECT_EQ(bench.requests(0x22).size(), c.erase_requests);
  EXPECT_TRUE(bench.requests(0x30).empty());
  EXPECT_EQ(bench.bootloader().starts(), 0u);
  // The board stays in bootloader mode, which is what allows the update to be run again.
  EXPECT_EQ(bench.board->mode(), sim::ProgrammerMode::Bootloader);
  // Nothing is sent after the failed transfer.
  const auto failed = std::find_if(bench.events.begin(), bench.events.end(),
                                   [](const std::string& e) { return e.rfind(">!", 0) == 0 || e.rfind("<!", 0) == 0; });
  ASSERT_NE(failed, bench.events.end());
  // The search starts behind the failed event, since a failed send counts as a request itself.
  EXPECT_TRUE(std::none_of(failed + 1, bench.events.end(), is_request));
}

// The message depends on the phase. Up to the code space replies it can say that nothing was
// erased; later it names the page or address without an answer. Block 3 is at 0x1000 + 3 * 8 =
// 1018h, and all 65 erases are over by then.
INSTANTIATE_TEST_SUITE_P(
    Transfers, TransferFaults,
    ::testing::Values(
        TransferFault{"version send", 0, -1, "Error: connection error.", 0},
        TransferFault{"code start reply", -1, 1, "Error: the bootloader did not report its code space; nothing was erased.", 0},
        TransferFault{"code end reply", -1, 2, "Error: the bootloader did not report its code space; nothing was erased.", 0},
        TransferFault{"erase send", 3 + 5, -1, "Error: connection error.", 6},
        TransferFault{"erase reply", -1, 3 + 5,
                      "Error: no answer from the bootloader to the erase of page 5; the update stopped and the new "
                      "code was not started.",
                      6},
        TransferFault{"write send", 68 + 3, -1, "Error: write error.", 65},
        TransferFault{"write reply", -1, 68 + 3,
                      "Error: no answer from the bootloader to the write at 1018h; the update stopped and the new "
                      "code was not started.",
                      65}),
    [](const auto& param) { return updater::testing::test_name(param.param.what); });

TEST_F(FirmwareUpdateTest, StartCodeThatCannotBeSentIsAFailure) {
  BootloaderBench bench;
  // Sends 68 and 69 are the two blocks, so index 70 is start code.
  bench.board->faults().fail_send_at = 68 + 2;  // after two blocks
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(upd(code_image(kBase + 16))));
  const auto lines = bench.log.log_lines();
  ASSERT_GE(lines.size(), 2u);
  // "Done" stays in the log here: the error is added below it, whereas a successful start replaces
  // it.
  EXPECT_EQ(lines[lines.size() - 2], "Done");
  EXPECT_EQ(lines.back(), "Error: connection error; the start command did not reach the programmer.");
  EXPECT_EQ(bench.board->mode(), sim::ProgrammerMode::Bootloader);
}

// The programmer's state is unknown without the answer, so the update stops
// before it erases anything and can simply be run again.
TEST_F(FirmwareUpdateTest, MissingVersionReplyStopsBeforeAnythingIsErased) {
  BootloaderBench bench;
  bench.board->faults().fail_fetch_at = 0;
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(upd(code_image(kBase + 8))));
  EXPECT_EQ(bench.log.log_lines().back(), "Error: no answer from the bootloader to the version request; nothing was erased.");
  EXPECT_TRUE(bench.requests(0x22).empty());
  // The update must not go on to ask for the code space either.
  EXPECT_TRUE(bench.requests(0x18).empty());
}

// A bootloader whose code space starts above 0x1000 refuses the blocks below
// its start; a file with code there is refused before anything is erased,
// one padded with 0xFF there goes through.
TEST_F(FirmwareUpdateTest, CodeBelowTheReportedCodeSpaceIsRefusedBeforeErasing) {
  // The three runs share one bench. The first two are refused before erasing, so the board is
  // still a bootloader when the third one starts.
  BootloaderBench bench("code_start=0x2000");
  auto image = code_image(0x3000);
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(upd(image)));
  EXPECT_EQ(bench.log.log_lines().back(),
            "Error: the programming file has code at 1000h, below the code space the bootloader accepts (from "
            "2000h); nothing was erased.");
  EXPECT_TRUE(bench.requests(0x22).empty());

  // The end of the range is exclusive, so the byte at 0x1FFF keeps its code. The next run must
  // report exactly this address, which shows that the search covers the area up to its last byte.
  std::fill(image.begin() + kBase, image.begin() + 0x1FFF, uint8_t{0xFF});
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(upd(image)));
  EXPECT_THAT(bench.log.log_lines().back(), ::testing::HasSubstr("code at 1FFFh"));

  image[0x1FFF] = 0xFF;
  EXPECT_TRUE(bench.update.act_firmware_updaterExecute(upd(image)));
  EXPECT_EQ(bench.log.log_lines().back(), "Code started");
  // The 0x1000 bytes from 0x2000 to the end of the image must have arrived.
  EXPECT_EQ(memory_at(bench.bootloader(), 0x2000, 0x1000), tail_from(image, 0x2000));
}

TEST_F(FirmwareUpdateTest, FileThatShrinksDuringTheUpdateStopsItUnstarted) {
  BootloaderBench bench;
  const std::string path = upd(code_image(kBase + 80));
  // The line is logged after the size was checked and the erase is over, so the file shrinks
  // between the check and the reads for writing.
  bench.log.on_line = [&](std::string_view text) {
    if (text == "Writing device") std::filesystem::resize_file(path, kBase + 12);
  };
  EXPECT_FALSE(bench.update.act_firmware_updaterExecute(path));
  EXPECT_EQ(bench.log.log_lines().back(),
            "Error: the programming file could not be read at offset 1008h; the update stopped and the new code "
            "was not started.");
  // The cut leaves 12 bytes past kBase: the block at 1000h is complete, the one at 1008h has only
  // four bytes. Since the file was longer at the start, this is an error and not a short last
  // block to fill up.
  EXPECT_EQ(bench.requests(0x25).size(), 1u);
  EXPECT_TRUE(bench.requests(0x30).empty());
}

// Four is a minimum and not a limit: 0x1ABCDE keeps all six digits, so a large file size is not
// cut in the log.
TEST(HexMin4, PadsToFourUpperCaseDigits) {
  EXPECT_EQ(hex_min4(0), "0000");
  EXPECT_EQ(hex_min4(0xabc), "0ABC");
  EXPECT_EQ(hex_min4(0x7FFF), "7FFF");
  EXPECT_EQ(hex_min4(0x1ABCDE), "1ABCDE");
}

}  // namespace
}  // namespace updater::testing
