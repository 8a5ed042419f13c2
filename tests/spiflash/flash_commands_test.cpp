#include <gtest/gtest.h>

#include <functional>

#include "link/bitswap.h"
#include "flash_rig.h"

namespace updater {
namespace {

using testing::FlashRig;
using testing::clocks_of;
using testing::tdi_value;
using testing::tms_string;

// Pin byte with TCK high, the LED off and the other bits as the link starts.
uint8_t pins(bool tms, bool tdi) { return static_cast<uint8_t>(0x6D | (tms ? 0x02 : 0) | (tdi ? 0x10 : 0)); }
// One TCK cycle as a request: 0x18, the count of pin bytes, then the same pins with TCK low and
// with TCK high. For pulse(true, false) that is 18 02 6E 6F.
std::vector<uint8_t> pulse(bool tms, bool tdi) {
  return {0x18, 0x02, static_cast<uint8_t>(pins(tms, tdi) & ~1), pins(tms, tdi)};
}
// The payload must hold at least n bytes. Cutting it keeps whatever follows the meaningful part of
// a request out of the comparison.
std::vector<uint8_t> head(const std::vector<uint8_t>& payload, std::size_t n) {
  return {payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(n)};
}

struct FramedCase {
  const char* name;
  std::function<void(FlashCommands&)> run;
  // The flash takes the most significant bit of a byte first while this value goes out from bit 0,
  // so each byte is mirrored: 0x01, 0x0C becomes 0x80 | 0x30 << 8 = 0x3080.
  uint32_t dr_value;  // sent least significant bit first
  int dr_bits;
  // Whether five more TMS-high clocks follow the reset that closes the command.
  bool second_reset;
  std::vector<uint8_t> flash_sees;
};

void PrintTo(const FramedCase& row, std::ostream* os) { *os << row.name; }

class FramedCommand : public ::testing::TestWithParam<FramedCase> {};

// The TMS string follows the standard TAP state diagram: 11111 resets, 01100 goes to Shift-IR,
// eight clocks shift the instruction, 1100 goes through Update-IR to Shift-DR, the data follows,
// 10 passes Update-DR to Run-Test/Idle, and 11111 resets again.
TEST_P(FramedCommand, WalksTheTapAndShiftsTheCommandBitSwapped) {
  const FramedCase& c = GetParam();
  FlashRig rig;
  c.run(rig.commands);

  ASSERT_FALSE(rig.requests.empty());
  EXPECT_EQ(head(rig.requests[0], 3), (std::vector<uint8_t>{0x18, 0x01, 0x7F}));  // TCK high first
  const auto clocks = clocks_of(rig.requests);
  // The last data bit is shifted on the clock that leaves Shift-DR, so TMS is already high for it:
  // 8 bits give 00000001.
  const std::string dr_tms = std::string(c.dr_bits - 1, '0') + "1";
  const std::string expected_tms = "11111" "01100" "00000001" "1100" + dr_tms + "10" "11111" +
                                   (c.second_reset ? "11111" : "");
  EXPECT_EQ(tms_string(clocks), expected_tms);
  // The instruction starts at clock 10, after the reset (5) and the walk to Shift-IR (5). The data
  // starts at 22, after the 8 instruction bits and 4 clocks to Shift-DR.
  EXPECT_EQ(tdi_value(clocks, 10, 8), 0x10u);  // the SPI access instruction
  EXPECT_EQ(tdi_value(clocks, 22, c.dr_bits), c.dr_value);
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);

  ASSERT_EQ(rig.transactions.size(), 1u);
  const auto& seen = rig.transactions[0].bytes;
  ASSERT_GE(seen.size(), c.flash_sees.size());
  // A prefix comparison, because the status command keeps clocking for nine bits after its opcode
  // and the chip records those too.
  EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + c.flash_sees.size()), c.flash_sees);
}

// The 0xD8 case has zeros in its two low address bytes, so it could not show them swapped or lost;
// 0x0102C4 has three different ones. For the status command, 0xA0 over 17 bits also demands that
// the nine bits after the opcode go out as zeros.
INSTANTIATE_TEST_SUITE_P(
    FlashCommands, FramedCommand,
    ::testing::Values(
        FramedCase{"WREN", [](FlashCommands& f) { f.Flash_WREN(); }, 0x60, 8, true, {0x06}},
        FramedCase{"write_1", [](FlashCommands& f) { f.Flash_write_1(0x04); }, 0x20, 8, true, {0x04}},
        FramedCase{"write_2", [](FlashCommands& f) { f.Flash_write_2(0x01, 0x0C); }, 0x3080, 16, true,
                   {0x01, 0x0C}},
        FramedCase{"cmd_addr", [](FlashCommands& f) { f.Flash_write_cmd_addr(0xD8, 0x1B0000); },
                   uint32_t{bitswap(0xD8)} | uint32_t{bitswap(0x1B)} << 8, 32, true, {0xD8, 0x1B, 0x00, 0x00}},
        FramedCase{"cmd_addr_low_bytes", [](FlashCommands& f) { f.Flash_write_cmd_addr(0x03, 0x0102C4); },
                   0xC0 | 0x80u << 8 | 0x40u << 16 | 0x23u << 24, 32, true, {0x03, 0x01, 0x02, 0xC4}},
        FramedCase{"status", [](FlashCommands& f) { f.Flash_Status(); }, 0xA0, 17, false, {0x05}}),
    [](const auto& param) { return std::string(param.param.name); });

// The comparisons are exact, so a captured bit left above bit 7 would fail them.
TEST(FlashStatus, ReturnsTheStatusByteWithTheHigherCapturedBitsDropped) {
  FlashRig rig;
  EXPECT_EQ(rig.commands.Flash_Status(), 0x00);
  rig.commands.Flash_WREN();
  EXPECT_EQ(rig.commands.Flash_Status(), 0x02);  // write enabled
  rig.commands.Flash_write_2(0x01, 0x0C);
  EXPECT_EQ(rig.commands.Flash_Status(), 0x0C);  // protect bits set, write enable used up
  EXPECT_EQ(rig.chip().status(), 0x0C);
}

TEST(FlashWriteAai, OpensTheChainWithAddressAndStaysInRunTestIdle) {
  FlashRig rig;
  rig.commands.Flash_WREN();
  const std::size_t first = rig.requests.size();
  rig.commands.Flash_write_aai(0xA5, 0x3C, 0x012345);

  const auto sent = rig.requests_from(first);
  // The count 4 covers 0xC3 and the three address bytes, as the count 2 below covers 0xC1 and one
  // data byte.
  const std::vector<uint8_t> shift24{0x18, 0x04, 0xC3, 0x01, 0x23, 0x45, 0x3C, 0x55};
  const std::vector<uint8_t> shift_b0{0x18, 0x02, 0xC1, 0xA5};
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [&](auto& p) { return head(p, 8) == shift24; }), 1);
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [&](auto& p) { return head(p, 4) == shift_b0; }), 1);

  // Staying here with the instruction still loaded lets the next word go straight to
  // Select-DR-Scan, with no reset and no new instruction shift.
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::RunTestIdle);
  EXPECT_EQ(rig.board->tap().instruction(), 0x10);
  EXPECT_TRUE(rig.chip().aai_active());
  // The address given is odd. Its lowest bit does not count, so the first byte lands at 0x012344
  // and the second at 0x012345.
  EXPECT_EQ(rig.chip().memory()[0x012344], 0xA5);  // word aligned
  EXPECT_EQ(rig.chip().memory()[0x012345], 0x3C);
  // Transaction 0 is the write enable, transaction 1 the AAI write.
  ASSERT_EQ(rig.transactions.size(), 2u);
  EXPECT_EQ(rig.transactions[1].bits, 56u);  // AD, address, b0, b1 and eight trailing zero bits
}

TEST(FlashWriteAaiNext, SendsThreeByteShiftsAndOneClockForTheLastBit) {
  FlashRig rig;
  rig.commands.Flash_WREN();
  rig.commands.Flash_write_aai(0xFF, 0xFF, 0);
  const std::size_t first = rig.requests.size();
  rig.commands.Flash_write_aai_next(0x12, 0x34);

  // The first clock of the first byte shift still moves the TAP from Capture-DR to Shift-DR, so
  // its bit is lost and the 24 bits of AD 12 34 go out one place later. 0xAD becomes 0x56 with its
  // last 1 carried over, 0x12 becomes 0x89, and 0x34 becomes 0x1A with its last 0 left for the
  // single pulse that can raise TMS.
  const std::vector<std::vector<uint8_t>> expected{
      pulse(true, false),  pulse(false, false),       // Select-DR-Scan, Capture-DR
      {0x18, 0x02, 0xC1, 0x56}, {0x18, 0x02, 0xC1, 0x89}, {0x18, 0x02, 0xC1, 0x1A},
      pulse(true, false),                             // last bit of 0x34 (0), TMS high
      pulse(true, false),  pulse(false, false)};      // Update-DR, Run-Test/Idle
  const auto sent = rig.requests_from(first);
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(head(sent[i], expected[i].size()), expected[i]) << i;

  // No address was sent: the opening write filled 0 and 1, so the chip goes on at 2.
  EXPECT_EQ(rig.chip().memory()[2], 0x12);
  EXPECT_EQ(rig.chip().memory()[3], 0x34);
  EXPECT_EQ(rig.transactions.back().bytes, (std::vector<uint8_t>{0xAD, 0x12, 0x34}));
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::RunTestIdle);
}

TEST(FlashWrite32, SendsOneBlockRequestFromTheImageAndTheProgrammerWritesSixteenWords) {
  FlashRig rig;
  // The factor 7 is odd, so the 64 values differ modulo 256 and a misplaced byte shows.
  for (std::size_t i = 0; i < 64; ++i) rig.image[i] = static_cast<uint8_t>(i * 7 + 1);
  rig.commands.Flash_WREN();
  rig.commands.Flash_write_aai(rig.image[0], rig.image[1], 0);
  for (int k = 1; k < 16; ++k) rig.commands.Flash_write_aai_next(rig.image[2 * k], rig.image[2 * k + 1]);
  const std::size_t first = rig.requests.size();
  const auto replies = rig.link.counters().replies;

  // The block carries no address. The offset 32 picks the image bytes, while the chip writes where
  // its AAI sequence stands, which is also 32 after the sixteen words above.
  ASSERT_TRUE(rig.commands.Flash_write_32(32));

  const auto sent = rig.requests_from(first);
  ASSERT_EQ(sent.size(), 1u);
  std::vector<uint8_t> expected{0x18, 0x00};
  expected.insert(expected.end(), rig.image.begin() + 32, rig.image.begin() + 64);
  EXPECT_EQ(head(sent[0], 34), expected);
  EXPECT_EQ(rig.link.counters().replies, replies);  // no reply fetched
  for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(rig.chip().memory()[i], rig.image[i]) << i;
}

TEST(FlashWrite32, RefusesAnOffsetWhoseBytesLeaveTheImage) {
  FlashRig rig;
  // At the buffer size less 31, one byte is missing from the block. 0xFFFFFFF0 plus 32 wraps to
  // 0x10 in 32 bits, so a check that adds before comparing would let it through.
  for (uint32_t offset : {spi_map::kBufferSize - 31, spi_map::kBufferSize, 0xFFFFFFF0u})
    EXPECT_FALSE(rig.commands.Flash_write_32(offset)) << offset;
  EXPECT_TRUE(rig.requests.empty());
  EXPECT_TRUE(rig.commands.Flash_write_32(spi_map::kBufferSize - 32));
}

TEST(FlashEraseAll, ProtectsTheTopAndErasesTheTwentyEightBlocksBelowIt) {
  FlashRig rig;
  const std::vector<uint8_t> zeros(spi_map::kBufferSize, 0x00);
  rig.chip().poke(0, zeros);
  // Written after the zeros, so that they cannot overwrite it.
  rig.board->spi_flash().write_serial("SN-4711");

  ASSERT_TRUE(rig.commands.Flash_Erase_all());

  std::vector<uint32_t> erased;
  // Write enables, status reads and status writes are transactions as well; the opcode 0xD8 picks
  // out the block erases.
  for (const auto& t : rig.transactions)
    if (t.bytes.size() >= 4 && t.bytes[0] == 0xD8) erased.push_back(uint32_t{t.bytes[1]} << 16 | t.bytes[2] << 8 | t.bytes[3]);
  std::vector<uint32_t> expected_blocks;
  for (uint32_t a = 0; a < 0x1C0000; a += 0x10000) expected_blocks.push_back(a);
  EXPECT_EQ(erased, expected_blocks);
  // Block i of 0 to 27 reports i * 100 / 27 rounded down: block 1 gives 3, block 14 gives 51 and
  // the last gives 100.
  EXPECT_EQ(rig.reporter.progress, (std::vector<int>{0,  3,  7,  11, 14, 18, 22, 25, 29, 33, 37, 40, 44, 48,
                                                    51, 55, 59, 62, 66, 70, 74, 77, 81, 85, 88, 92, 96, 100}));
  EXPECT_EQ(rig.reporter.statuses, (std::vector<std::string>{"Erasing Flash...", "Done!"}));
  EXPECT_EQ(rig.chip().status(), 0x0C);
  EXPECT_EQ(rig.chip().counters().ignored, 0u);

  const auto mem = rig.chip().memory();
  EXPECT_TRUE(std::all_of(mem.begin(), mem.begin() + 0x1C0000, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(mem.begin() + 0x1C0000, mem.begin() + 0x1F0000, [](uint8_t b) { return b == 0x00; }));
  // The conversion stops at the first zero byte, so this also expects one right behind the serial.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&mem[0x1F0000])), "SN-4711");
  EXPECT_TRUE(rig.reporter.texts.empty());
}

TEST(FlashErase64k, LogsABusyStatusOnceAndWaitsForTheFlash) {
  // The option makes three status reads answer busy, whatever time passes, so the number of polls
  // is exact.
  FlashRig rig("spi_busy_reads=3");
  rig.chip().poke(0x30000, std::vector<uint8_t>(16, 0x00));
  ASSERT_TRUE(rig.commands.flash_erase_64k(0x30000));
  // 0x03 is the write enable bit 0x02 with the busy bit 0x01. It is read three times but logged
  // once.
  EXPECT_EQ(rig.reporter.texts, (std::vector<std::string>{"SPI Status: 03"}));
  EXPECT_FALSE(rig.chip().busy());
  EXPECT_EQ(rig.chip().memory()[0x30000], 0xFF);
  EXPECT_EQ(rig.chip().counters().status_reads, 4u);  // three busy, then ready

  // The next command reaches a flash that listens again.
  rig.commands.Flash_WREN();
  EXPECT_TRUE(rig.chip().write_enabled());
}

TEST(FlashErase64k, GivesUpOnAFlashThatStaysBusy) {
  // The number must stay above kMaxBusyPolls, or the flash would become ready before the command
  // gives up.
  FlashRig rig("spi_busy_reads=100000");
  EXPECT_FALSE(rig.commands.flash_erase_64k(0x1B0000));
  ASSERT_EQ(rig.reporter.texts.size(), 2u);
  EXPECT_EQ(rig.reporter.texts[0], "SPI Status: 03");
  EXPECT_EQ(rig.reporter.texts[1], "Error: the SPI flash stayed busy after erasing the block at 0x1B0000.");
  // The first read finds the flash busy and is logged; the limit counts the polls after it.
  EXPECT_EQ(rig.chip().counters().status_reads, 1u + FlashCommands::kMaxBusyPolls);
}

}  // namespace
}  // namespace updater
