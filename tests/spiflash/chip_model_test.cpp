#include <gtest/gtest.h>

#include <filesystem>

#include "sim/board.h"
#include "sim/spi_chip.h"
#include "support/files.h"
#include "support/test_names.h"

namespace updater {
namespace {

using sim::SerialFlashChip;

// One chip-select period: `out` sent most significant bit first, then
// `answer` bytes read (the chip's output before each clock).
std::vector<uint8_t> spi(SerialFlashChip& chip, std::vector<uint8_t> out, std::size_t answer = 0) {
  chip.select();
  for (uint8_t b : out)
    for (int bit = 7; bit >= 0; --bit) chip.clock((b >> bit) & 1);
  std::vector<uint8_t> in;
  for (std::size_t i = 0; i < answer; ++i) {
    uint8_t v = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // The output is sampled before the clock that moves to the next bit, and the first sample
      // ends up as the top bit. Clocking first would lose bit 7 of the first answer byte.
      v = static_cast<uint8_t>(v << 1 | (chip.miso() ? 1 : 0));
      chip.clock(false);
    }
    in.push_back(v);
  }
  chip.deselect();
  return in;
}

void wren(SerialFlashChip& c) { spi(c, {0x06}); }
// Each call is a transaction of its own, so with a busy count set it uses up one of the busy
// reads.
uint8_t status(SerialFlashChip& c) { return spi(c, {0x05}, 1)[0]; }

TEST(SerialFlashChip, WriteCommandsNeedTheWriteEnableLatchAndUseItUp) {
  SerialFlashChip chip;
  // Erased flash reads 0xFF, so a zero planted here shows whether the block erase took place.
  chip.poke(0x20000, std::vector<uint8_t>{0x00});

  spi(chip, {0xD8, 0x02, 0x00, 0x00});
  spi(chip, {0x01, 0x0C});
  spi(chip, {0xAD, 0x00, 0x00, 0x00, 0x00, 0x00});
  EXPECT_EQ(chip.counters().ignored, 3u);
  EXPECT_EQ(chip.memory()[0x20000], 0x00);
  EXPECT_EQ(status(chip), 0x00);

  wren(chip);
  EXPECT_EQ(status(chip), 0x02);
  spi(chip, {0xD8, 0x02, 0x12, 0x34});  // any address inside the block
  EXPECT_EQ(chip.memory()[0x20000], 0xFF);
  EXPECT_EQ(status(chip), 0x00);

  wren(chip);
  spi(chip, {0x01, 0xFF});
  // 0xFF & 0x3C leaves 0x3C. Bit 0x02 is clear too, because the status write used up the latch.
  EXPECT_EQ(status(chip), 0x3C);  // only the protect bits are written
  wren(chip);
  spi(chip, {0x04});
  EXPECT_FALSE(chip.write_enabled());
}

TEST(SerialFlashChip, ACommandEndingOffAByteBoundaryIsIgnored) {
  SerialFlashChip chip;
  chip.select();
  // Stops at bit 1, so the chip sees seven clocks before deselect and must not act on a partial
  // opcode.
  for (int bit = 7; bit >= 1; --bit) chip.clock((0x06 >> bit) & 1);  // seven bits of WREN
  chip.deselect();
  EXPECT_FALSE(chip.write_enabled());
  chip.select();
  for (int bit = 7; bit >= 0; --bit) chip.clock((0x06 >> bit) & 1);
  chip.clock(false);  // one bit too many
  chip.deselect();
  EXPECT_FALSE(chip.write_enabled());
}

struct ProtectCase {
  uint8_t status;
  uint32_t first_protected;  // kSize: none
};

void PrintTo(const ProtectCase& row, std::ostream* os) { *os << "status " << std::hex << std::uppercase << unsigned{row.status}; }

class BlockProtect : public ::testing::TestWithParam<ProtectCase> {};

TEST_P(BlockProtect, ProtectsTheUpperPartOfTheChip) {
  SerialFlashChip chip;
  wren(chip);
  spi(chip, {0x01, GetParam().status});
  const uint32_t first = GetParam().first_protected;
  // For status 0x18 the whole chip is protected and first is 0; first - 1 would then wrap round to
  // 0xFFFFFFFF.
  if (first > 0) {
    EXPECT_FALSE(chip.is_protected(first - 1));
  }
  if (first < SerialFlashChip::kSize) {
    EXPECT_TRUE(chip.is_protected(SerialFlashChip::kSize - 1));
  }
  // One comparison serves both kinds of case: a real boundary must be protected itself, while
  // kSize, one past the last byte, must not be.
  EXPECT_EQ(chip.is_protected(first), first < SerialFlashChip::kSize);
}

// From 0x04 to 0x18 each step doubles the protected area: 0x04 covers the top 0x10000 bytes, 0x08
// covers 0x20000, 0x0C covers 0x40000, and 0x18 all 0x200000. 0x2C is 0x0C with bit 0x20 added and
// gives the same boundary, 0x1C0000.
INSTANTIATE_TEST_SUITE_P(SerialFlashChip, BlockProtect,
                         ::testing::Values(ProtectCase{0x00, 0x200000}, ProtectCase{0x04, 0x1F0000},
                                           ProtectCase{0x08, 0x1E0000}, ProtectCase{0x0C, 0x1C0000},
                                           ProtectCase{0x10, 0x180000}, ProtectCase{0x14, 0x100000},
                                           ProtectCase{0x18, 0x000000}, ProtectCase{0x2C, 0x1C0000}),
                         [](const ::testing::TestParamInfo<ProtectCase>& param) {
                           return updater::testing::test_name("status", param.param.status, 2);
                         });

TEST(SerialFlashChip, EraseIsRefusedInAProtectedBlock) {
  SerialFlashChip chip;
  // Zeros go on both sides of the boundary that status 0x0C sets, so a refused erase and an
  // accepted one can be told apart.
  chip.poke(0x1C0000, std::vector<uint8_t>{0x00});
  chip.poke(0x1B0000, std::vector<uint8_t>{0x00});
  wren(chip);
  spi(chip, {0x01, 0x0C});
  // The status write consumed the latch. Without a new write enable the erase would be refused for
  // that reason and the test would prove nothing about protection.
  wren(chip);
  spi(chip, {0xD8, 0x1C, 0x00, 0x00});
  EXPECT_EQ(chip.memory()[0x1C0000], 0x00);
  EXPECT_EQ(chip.counters().ignored, 1u);
  wren(chip);
  spi(chip, {0xD8, 0x1B, 0x00, 0x00});
  EXPECT_EQ(chip.memory()[0x1B0000], 0xFF);
}

TEST(SerialFlashChip, AaiProgramsWordsOnlyClearingBitsUntilAnotherCommandEndsIt) {
  SerialFlashChip chip;
  chip.poke(0x100, std::vector<uint8_t>{0xF0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF});
  wren(chip);
  // Programming can only turn ones into zeros: 0xF0 & 0x3C gives 0x30 and 0xF0 & 0x0F gives 0x00,
  // as checked below.
  spi(chip, {0xAD, 0x00, 0x01, 0x01, 0x3C, 0x0F});  // odd address: the word at 0x100
  EXPECT_TRUE(chip.aai_active());
  // 0x42 is the write enable bit 0x02 plus 0x40, which is set while AAI mode is active.
  EXPECT_EQ(status(chip), 0x42);  // reading status keeps AAI mode
  // Follow-up words carry no address; the chip has moved on by two, from 0x100 to 0x102.
  spi(chip, {0xAD, 0x12, 0x34});
  EXPECT_EQ(chip.memory()[0x100], 0x30);
  EXPECT_EQ(chip.memory()[0x101], 0x00);
  EXPECT_EQ(chip.memory()[0x102], 0x12);
  EXPECT_EQ(chip.memory()[0x103], 0x34);

  spi(chip, {0x9F}, 3);  // ends AAI mode and write enable
  EXPECT_FALSE(chip.aai_active());
  EXPECT_FALSE(chip.write_enabled());
  spi(chip, {0xAD, 0x56, 0x78});  // a next word without a chain is refused
  EXPECT_EQ(chip.memory()[0x104], 0xFF);
  EXPECT_EQ(chip.counters().words_programmed, 2u);
}

TEST(SerialFlashChip, AaiDoesNotProgramIntoAProtectedBlock) {
  SerialFlashChip chip;
  wren(chip);
  spi(chip, {0x01, 0x0C});
  wren(chip);
  // 0x1BFFFE is the last word below the protected area, so the chain starts legally and its next
  // word would land on 0x1C0000.
  spi(chip, {0xAD, 0x1B, 0xFF, 0xFE, 0x11, 0x22});
  spi(chip, {0xAD, 0x33, 0x44});
  EXPECT_EQ(chip.memory()[0x1BFFFE], 0x11);
  EXPECT_EQ(chip.memory()[0x1C0000], 0xFF);
  wren(chip);
  // The data is zero because it would show against the erased 0xFF if the word were programmed.
  spi(chip, {0xAD, 0x1C, 0x00, 0x00, 0x00, 0x00});
  EXPECT_FALSE(chip.aai_active());
  EXPECT_EQ(chip.memory()[0x1C0000], 0xFF);
}

TEST(SerialFlashChip, ReadsIdStatusAndMemoryWithAFreeRunningAddress) {
  SerialFlashChip chip(0x00ABCD);
  // The id leaves high byte first with its leading zero kept, and a read past its three bytes
  // gives zero.
  EXPECT_EQ(spi(chip, {0x9F}, 4), (std::vector<uint8_t>{0x00, 0xAB, 0xCD, 0x00}));
  chip.poke(0x1FFFFE, std::vector<uint8_t>{0x11, 0x22});
  chip.poke(0, std::vector<uint8_t>{0x33});
  // Three bytes from 0x1FFFFE run over the end of the chip, so the third comes from address 0.
  EXPECT_EQ(spi(chip, {0x03, 0x1F, 0xFF, 0xFE}, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(spi(chip, {0x05}, 2), (std::vector<uint8_t>{0x00, 0x00}));
}

TEST(SerialFlashChip, StaysBusyForTheSetNumberOfStatusReadsIgnoringOtherCommands) {
  SerialFlashChip chip;
  chip.set_busy_reads(2);
  wren(chip);
  spi(chip, {0xD8, 0x00, 0x00, 0x00});
  wren(chip);  // ignored: busy
  // 0x03 is the busy bit 0x01 with the latch bit 0x02, which stays set until the erase is over.
  EXPECT_EQ(status(chip), 0x03);
  EXPECT_EQ(status(chip), 0x03);
  EXPECT_EQ(status(chip), 0x00);
  EXPECT_EQ(chip.counters().ignored, 1u);
}

// Drives the TAP as the programmer does: TCK low, then high; the sample
// taken after the pulse is what the host reads.
struct TapDriver {
  sim::Tap& tap;
  bool clock(bool tms, bool tdi) {
    tap.falling_edge();
    tap.rising_edge(tms, tdi);
    return tap.tdo();
  }
  // Five clocks with TMS high reach Test-Logic-Reset from any state. The next five lead to
  // Shift-IR, where the instruction goes in lowest bit first, with TMS high on the eighth bit to
  // leave the state. The last four pass through Update-IR to Shift-DR, so the caller's next clock
  // shifts data.
  void to_shift_dr_with(uint8_t instruction) {
    for (int i = 0; i < 5; ++i) clock(true, false);
    for (bool tms : {false, true, true, false, false}) clock(tms, false);
    for (int i = 0; i < 8; ++i) clock(i == 7, (instruction >> i) & 1);
    for (bool tms : {true, true, false, false}) clock(tms, false);
  }
};

TEST(SpiAccessInstruction, TheIdComesBackInTheLast24OfThe33Samples) {
  auto made = sim::Board::create("jedec=0x5A0FC3");
  ASSERT_TRUE(made) << made.cause();
  const auto& board = *made;
  TapDriver drv{board->tap()};
  drv.to_shift_dr_with(0x10);
  uint64_t samples = 0;
  for (int k = 1; k <= 33; ++k) samples = samples << 1 | drv.clock(k == 33, k <= 8 && ((0x9F >> (8 - k)) & 1));
  EXPECT_EQ(samples & 0xFFFFFF, 0x5A0FC3u);
  // Update-DR raises chip select.
  drv.clock(true, false);
  EXPECT_EQ(board->spi_flash().chip().counters().transactions, 1u);
}

TEST(SimulatedSpiFlash, KeepsItsImageInTheBoardFolder) {
  const testing::TempFolder folder;
  const auto dir = folder.path() / "board";  // made by the first board
  {
    auto made = sim::Board::create("board=" + dir.string() + ",serial=BENCH-7");
    ASSERT_TRUE(made) << made.cause();
    const auto& board = *made;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&board->spi_flash().chip().memory()[0x1F0000])), "BENCH-7");
    board->spi_flash().chip().poke(0x1234, std::vector<uint8_t>{0x42});
    ASSERT_EQ(board->save().cause(), "");
  }
  {
    auto made = sim::Board::create("board=" + dir.string());
    ASSERT_TRUE(made) << made.cause();
    const auto& board = *made;
    EXPECT_EQ(board->spi_flash().chip().memory()[0x1234], 0x42);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&board->spi_flash().chip().memory()[0x1F0000])), "BENCH-7");
  }
  std::filesystem::resize_file(dir / "spi-flash.bin", 1000);
  const auto refused = sim::Board::create("board=" + dir.string());
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.cause().find("spi-flash.bin"), std::string::npos) << refused.cause();
}

TEST(SimulatedSpiFlash, RejectsBadOptions) {
  for (const char* options : {"serial=ABCDEFGHIJKLMNOPQ", "jedec=0x1000000", "jedec=xyz", "spi_busy_reads=-1"}) {
    const auto board = sim::Board::create(options);
    EXPECT_FALSE(board) << options;
    EXPECT_FALSE(board.cause().empty()) << options;
  }
}

}  // namespace
}  // namespace updater
