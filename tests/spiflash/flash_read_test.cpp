// Reading the serial flash back: the simulated chip's read command over its
// whole range, the read of the flash command layer in both link modes, the
// chip size from the JEDEC ID, the read into a file, "Verify SPI Flash", and
// the fault option of a chip that loses a bit when written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "flash_rig.h"
#include "sim/spi_chip.h"
#include "spiflash/flash_actions.h"
#include "support/files.h"
#include "support/sim_fixture.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using sim::SerialFlashChip;
using updater::testing::random_bytes;
using updater::testing::read_bytes;
using updater::testing::TempFolder;

// ---- the simulated chip ---------------------------------------------------------------------

void send(SerialFlashChip& chip, const std::vector<uint8_t>& bytes) {
  // Sends each byte from bit 7 down. The chip select is left alone, so the caller decides where
  // the transaction starts and ends, and can go on clocking data out after the command.
  for (uint8_t b : bytes)
    for (int bit = 7; bit >= 0; --bit) chip.clock((b >> bit) & 1);
}

// The read command straight on the chip's pins: opcode and address, then
// `n` bytes, each bit taken before the clock that moves the chip on.
std::vector<uint8_t> chip_read(SerialFlashChip& chip, uint32_t address, std::size_t n) {
  chip.select();
  send(chip, {0x03, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
              static_cast<uint8_t>(address)});
  std::vector<uint8_t> out(n);
  for (uint8_t& b : out) {
    // After the 32nd command clock the first data bit already stands on the output. Clocking
    // before the sample would lose it and shift the whole result by one bit.
    for (int bit = 0; bit < 8; ++bit) {
      // Eight shifts put the first bit received into bit 7.
      b = static_cast<uint8_t>(b << 1 | (chip.miso() ? 1 : 0));
      chip.clock(false);
    }
  }
  chip.deselect();
  return out;
}

// One call is one transaction from select to deselect. The chip takes the first byte as the
// opcode, so two commands need two calls.
void command(SerialFlashChip& chip, const std::vector<uint8_t>& bytes) {
  chip.select();
  send(chip, bytes);
  chip.deselect();
}

TEST(SerialFlashChipRead, OneReadCommandRunsOverTheWholeChipAndWrapsAtItsTop) {
  SerialFlashChip chip;
  const auto contents = random_bytes(SerialFlashChip::kSize, 21);
  chip.poke(0, contents);

  // Sixteen bytes more than the chip holds, in one transaction: the last sixteen must be those of
  // addresses 0 to 15.
  const auto all = chip_read(chip, 0, SerialFlashChip::kSize + 16);
  ASSERT_EQ(all.size(), SerialFlashChip::kSize + 16);
  EXPECT_TRUE(std::equal(contents.begin(), contents.end(), all.begin()));
  EXPECT_TRUE(std::equal(contents.begin(), contents.begin() + 16, all.end() - 16)) << "wraps to 0";

  // The second read starts eight bytes below the top, so the wrap comes in the middle of its
  // sixteen bytes and does not depend on having started at 0.
  const auto top = chip_read(chip, SerialFlashChip::kSize - 8, 16);
  EXPECT_TRUE(std::equal(contents.end() - 8, contents.end(), top.begin()));
  EXPECT_TRUE(std::equal(contents.begin(), contents.begin() + 8, top.begin() + 8));
  EXPECT_EQ(chip.counters().ignored, 0u);
}

TEST(SerialFlashChipRead, AWeakByteLosesTheLowestBitItShouldClear) {
  SerialFlashChip chip;
  // Programming turns ones into zeros. 0xF0 has to clear bits 0 to 3, the lowest of them stays set
  // at the weak address, and the byte reads back as 0xF1. The neighbour 0x00 at 0x100 and the next
  // word must come out unchanged.
  chip.set_lose_bit(0x101);
  command(chip, {0x06});
  command(chip, {0xAD, 0x00, 0x01, 0x00, 0x00, 0xF0});  // 0x100: 00, 0x101: F0
  // This continues the sequence without an address, so the word goes to 0x102 and 0x103.
  command(chip, {0xAD, 0x12, 0x34});                    // 0x102, 0x103
  command(chip, {0x04});                                // ends the AAI sequence
  EXPECT_EQ(chip_read(chip, 0x100, 4), (std::vector<uint8_t>{0x00, 0xF1, 0x12, 0x34}));

  // Writing 0xFF clears nothing, so nothing is lost.
  SerialFlashChip other;
  // The weak address is the byte that gets 0xFF; the 0x00 beside it shows that the write itself
  // took place.
  other.set_lose_bit(0x0);
  command(other, {0x06});
  command(other, {0xAD, 0x00, 0x00, 0x00, 0xFF, 0x00});
  command(other, {0x04});
  EXPECT_EQ(chip_read(other, 0, 2), (std::vector<uint8_t>{0xFF, 0x00}));
}

TEST(SerialFlashChipRead, TheWeakByteOptionIsRangeChecked) {
  for (const char* good : {"spi_lose_bit=0x1FFFFF", "spi_lose_bit=0"}) {
    const auto board = sim::Board::create(good);
    EXPECT_TRUE(board) << board.cause();
  }
  for (const char* bad : {"spi_lose_bit=0x200000", "spi_lose_bit=-1", "spi_lose_bit=x", "spi_lose_bit="}) {
    const auto board = sim::Board::create(bad);
    EXPECT_FALSE(board) << bad;
    EXPECT_THAT(board.cause(), HasSubstr("spi_lose_bit=")) << bad;
  }
  EXPECT_THAT(sim::Board::options_help(), HasSubstr("spi_lose_bit=0xADDR"));
}

// ---- the read of the command layer, both link modes ----------------------------------------------

struct ReadCase {
  const char* name;
  uint32_t address;
  // The range must end within the chip, because the expected bytes are taken from the contents at
  // address to address + length, without a wrap.
  uint32_t length;
  bool fast;
};

void PrintTo(const ReadCase& row, std::ostream* os) { *os << row.name; }

class FlashCommandsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FlashCommandsRead, BringsTheFlashBytesInTheFewestTransfersOfTheMode) {
  const ReadCase& c = GetParam();
  testing::FlashRig rig;
  const auto contents = random_bytes(SerialFlashChip::kSize, 5);
  rig.chip().poke(0, contents);
  rig.link.set_mode(c.fast ? LinkMode::Fast : LinkMode::Standard);

  std::vector<uint8_t> out(c.length);
  rig.commands.begin_read(c.address);
  const LinkCounters before = rig.link.counters();
  const std::size_t first = rig.requests.size();
  rig.commands.read_next(out);
  const LinkCounters after = rig.link.counters();
  const auto data_requests = rig.requests_from(first);
  rig.commands.end_read();
  rig.cable.flush();

  EXPECT_TRUE(std::equal(out.begin(), out.end(), contents.begin() + c.address));
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);
  // One read transaction, with its opcode and address.
  ASSERT_EQ(rig.transactions.size(), 1u);
  const auto& t = rig.transactions[0];
  ASSERT_GE(t.bytes.size(), 4u);
  EXPECT_EQ(t.bytes[0], 0x03);
  EXPECT_EQ((uint32_t{t.bytes[1]} << 16) | (uint32_t{t.bytes[2]} << 8) | t.bytes[3], c.address);

  const uint64_t replies = after.replies - before.replies;
  const uint64_t requests = after.requests - before.requests;
  if (!c.fast) {
    // A byte shift (18 02 C1 00) and its reply a byte.
    EXPECT_EQ(requests, c.length);
    EXPECT_EQ(replies, c.length);
    for (const auto& p : data_requests) EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4),
                                                  (std::vector<uint8_t>{0x18, 0x02, 0xC1, 0x00}));
  } else {
    // 30 bits a request, each with its reply; the command's last pin bytes
    // may share the first one.
    const uint64_t floor = (8 * uint64_t{c.length} + 29) / 30;
    EXPECT_GE(replies, floor);
    EXPECT_LE(replies, floor + 1);
    EXPECT_EQ(requests, replies);
    // Full requests, but for the last.
    for (std::size_t i = 0; i < data_requests.size(); ++i) {
      EXPECT_EQ(data_requests[i][0], 0x18);
      if (i + 1 < data_requests.size()) {
        EXPECT_GE(data_requests[i][1], 60);
      }
    }
  }
}

// The ranges cover a plain start, an end exactly at the top of the chip (0x1FFF00 + 0x100 =
// 0x200000) and a crossing of 0x10000 (0xFFF0 + 0x20 = 0x10010), each in both modes.
INSTANTIATE_TEST_SUITE_P(
    Ranges, FlashCommandsRead,
    ::testing::Values(ReadCase{"start_standard", 0, 300, false}, ReadCase{"start_fast", 0, 300, true},
                      ReadCase{"chip_end_standard", 0x1FFF00, 0x100, false},
                      ReadCase{"chip_end_fast", 0x1FFF00, 0x100, true},
                      ReadCase{"across_64k_standard", 0xFFF0, 0x20, false},
                      ReadCase{"across_64k_fast", 0xFFF0, 0x20, true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FlashCommandsRead, APieceAtATimeGoesOnWhereTheLastOneEnded) {
  for (bool fast : {false, true}) {
    testing::FlashRig rig;
    const auto contents = random_bytes(SerialFlashChip::kSize, 6);
    rig.chip().poke(0, contents);
    rig.link.set_mode(fast ? LinkMode::Fast : LinkMode::Standard);
    std::vector<uint8_t> out(100);
    rig.commands.begin_read(0xFFFF0);
    rig.commands.read_next(std::span<uint8_t>(out).first(7));
    rig.commands.read_next(std::span<uint8_t>(out).subspan(7));
    rig.commands.end_read();
    rig.cable.flush();
    EXPECT_TRUE(std::equal(out.begin(), out.end(), contents.begin() + 0xFFFF0)) << fast;
    EXPECT_EQ(rig.transactions.size(), 1u);
  }
}

// ---- the chip's size from its JEDEC ID ------------------------------------------------------------

TEST(FlashSize, ComesFromTheCapacityCodeOrTheFamilysDeviceCode) {
  // The size, or 0 when it is unknown.
  const auto size_of = [](uint32_t id) -> uint32_t {
    const Result<uint32_t> size = FlashActions::flash_size(id);
    return size ? *size : 0;
  };
  EXPECT_EQ(size_of(0xBF2541), 0x200000u);  // this board's flash
  EXPECT_EQ(size_of(0xBF258E), 0x100000u);
  EXPECT_EQ(size_of(0xBF254B), 0x800000u);
  EXPECT_EQ(size_of(0xEF4015), 0x200000u);  // 2^0x15
  EXPECT_EQ(size_of(0xEF4010), 0x10000u);
  EXPECT_EQ(size_of(0xC22018), 0x1000000u);
  for (uint32_t id : {0xEF400Fu, 0xEF4019u, 0x123456u, 0xBF2542u, 0x000000u, 0xFFFFFFu}) {
    const Result<uint32_t> size = FlashActions::flash_size(id);
    EXPECT_FALSE(size) << std::hex << id;
    EXPECT_THAT(size.cause(), HasSubstr("capacity code 0x")) << std::hex << id;
  }
}

TEST(FlashSize, TheEstimateCountsTheTransfersOfTheMode) {
  // A transfer is a request or a reply, hence the factor 2. The whole chip takes 4194304 transfers
  // in standard mode and 1118482 in fast mode.
  EXPECT_EQ(FlashActions::read_transfers(0x200000, false), 2u * 0x200000);
  EXPECT_EQ(FlashActions::read_transfers(0x200000, true), 2u * ((8u * 0x200000 + 29) / 30));
  EXPECT_EQ(FlashActions::read_transfers(15, true), 8u);  // 120 bits: four requests and their replies
}

// ---- read into a file, through the window model ---------------------------------------------------

std::span<uint8_t> flash(testing::SimRig& rig) { return rig.board->spi_flash().chip().memory(); }

// The parameter is the link mode: true for fast, false for standard.
class ReadIntoFile : public ::testing::TestWithParam<bool> {};

TEST_P(ReadIntoFile, WritesTheRangeGivenOrTheRestOfTheChip) {
  testing::SimRig rig;
  rig.form().set_fast_link(GetParam());
  // Makes sure that the switch on the form reached the session's link; otherwise the fast case
  // could run in standard mode and still pass.
  ASSERT_EQ(rig.form().session().link().fast(), GetParam());
  const auto contents = random_bytes(SerialFlashChip::kSize, 7);
  // Writes into the chip's memory directly, so no SPI command and no log line comes from the
  // preparation.
  std::copy(contents.begin(), contents.end(), flash(rig).begin());
  TempFolder folder;

  const std::string path = folder.file("range.bin");
  // The third argument is a length, not an end: 0xFFF0 + 0x2010 = 0x12000, which is 8208 bytes.
  ASSERT_TRUE(rig.form().session().spi_read(path, 0xFFF0, 0x2010).succeeded());
  EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(contents.begin() + 0xFFF0, contents.begin() + 0x12000));
  const auto lines = rig.log_lines();
  // The size behind the ID comes from decoding it, and it is what sets the end of a read without a
  // length.
  EXPECT_THAT(lines, ::testing::Contains("SPI Flash ID Code: BF2541, 2097152 bytes"));
  EXPECT_EQ(lines.back(), "Read 8208 bytes of the SPI flash from 0x00FFF0 into " + path + ".");
  EXPECT_EQ(rig.form().sb.panel(0), "Done");
  EXPECT_EQ(rig.form().pb.position(), 100);
  // The read must be closed when the session returns, so that the next action finds the TAP in
  // reset.
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);

  // No length: to the end of the chip.
  const std::string top = folder.file("top.bin");
  // From 0x1FFF00 to the end of the 0x200000 bytes leaves 0x100.
  ASSERT_TRUE(rig.form().session().spi_read(top, 0x1FFF00, std::nullopt).succeeded());
  EXPECT_EQ(read_bytes(top), std::vector<uint8_t>(contents.end() - 0x100, contents.end()));
  // Counts the entries of the folder: the two results and nothing else.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 2) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(LinkModes, ReadIntoFile, ::testing::Bool(),
                         [](const auto& param) { return std::string(param.param ? "fast" : "standard"); });

// The estimate first assumes 1 ms a transfer; the time left as the read
// goes comes from the time it has taken so far, whatever a transfer takes.
TEST(ReadIntoFile, ALongReadLogsItsEstimateFirstAndTheMeasuredTimeLeftAsItGoes) {
  struct Case {
    std::chrono::microseconds per_transfer;  // what a transfer takes on the host's clock
    std::vector<std::string> statuses;
  };
  const Case cases[] = {
      {std::chrono::microseconds(1000),
       {"Reading SPI Flash... estimated at 17 s", "Reading SPI Flash... about 9 s left",
        "Reading SPI Flash... about 1 s left", "Done"}},
      {std::chrono::microseconds(10000),
       {"Reading SPI Flash... estimated at 17 s", "Reading SPI Flash... about 2 min left",
        "Reading SPI Flash... about 1 s left", "Done"}},
  };
  for (const Case& c : cases) {
    testing::SimRig rig;
    ProgrammerSession& session = rig.form().session();
    session.set_host_time([&] {
      const LinkCounters counters = session.link().counters();
      return std::chrono::steady_clock::time_point{} + c.per_transfer * (counters.requests + counters.replies);
    });
    std::vector<std::string> statuses;
    rig.form().sb.changed = [&] { statuses.push_back(rig.form().sb.panel(0)); };
    TempFolder folder;
    ASSERT_TRUE(session.spi_read(folder.file("a.bin"), 0, 0x2000).succeeded());
    // Standard mode: a byte shift and its reply a byte.
    EXPECT_THAT(rig.log_lines(),
                ::testing::Contains("Reading 8192 bytes of the SPI flash from 0x000000: 16384 transfers, "
                                    "estimated at 17 s (1 ms a transfer)."));
    // Chunks of 4080 bytes: the time left after the first and the second.
    EXPECT_EQ(statuses, c.statuses);
  }
  testing::SimRig rig;
  TempFolder folder;

  // A short one just reads: the ID line and the line of what was read.
  const std::size_t lines = rig.log_lines().size();
  ASSERT_TRUE(rig.form().session().spi_read(folder.file("b.bin"), 0, 0x100).succeeded());
  EXPECT_EQ(rig.log_lines().size(), lines + 2);
}

TEST(ReadIntoFile, ARangePastTheChipIsRefusedBeforeAnythingIsRead) {
  TempFolder folder;
  // In the messages the end of the range is its last byte, offset + length - 1: 0x1FFFFF with
  // length 2 ends at 0x200000. Without a length, an offset at the chip size has no byte to read,
  // and both ends show the offset. The last case has a 64 KiB ID, so the limit must come from the
  // ID and not from the size of the simulated chip.
  const struct {
    const char* options;
    uint32_t offset;
    // No value means up to the end of the chip.
    std::optional<uint32_t> length;
    const char* line;
  } cases[] = {
      {"", 0x200000, std::nullopt,
       "Error: 0x200000 to 0x200000 is past the end of the SPI flash (2097152 bytes, 0x000000 to 0x1FFFFF); "
       "nothing was read."},
      {"", 0x1FFFFF, 2,
       "Error: 0x1FFFFF to 0x200000 is past the end of the SPI flash (2097152 bytes, 0x000000 to 0x1FFFFF); "
       "nothing was read."},
      {"", 0, 0x200001,
       "Error: 0x000000 to 0x200000 is past the end of the SPI flash (2097152 bytes, 0x000000 to 0x1FFFFF); "
       "nothing was read."},
      {"jedec=0xEF4010", 0xFFFF, 2,
       "Error: 0x00FFFF to 0x010000 is past the end of the SPI flash (65536 bytes, 0x000000 to 0x00FFFF); "
       "nothing was read."},
  };
  for (const auto& c : cases) {
    testing::SimRig rig(c.options);
    std::vector<uint8_t> opcodes;
    // Installed after the rig is built, so the list starts with the read under test. An empty
    // transaction is stored as 0, so that it would still show up as an extra entry.
    rig.board->spi_flash().chip().on_transaction = [&](const SerialFlashChip::Transaction& t) {
      opcodes.push_back(t.bytes.empty() ? 0 : t.bytes[0]);
    };
    const std::string path = folder.file("out.bin");
    // A range that does not fit counts as a bad request of the caller, apart from a read that
    // failed on the way.
    EXPECT_TRUE(rig.form().session().spi_read(path, c.offset, c.length).bad_request);
    EXPECT_EQ(rig.log_lines().back(), c.line);
    EXPECT_EQ(opcodes, std::vector<uint8_t>{0x9F}) << "only the ID was read";
    EXPECT_FALSE(fs::exists(path));
  }
}

// Two kinds of odd ID are told apart: one that answers but has no known capacity, where a length
// given by the caller is enough, and one that looks like no chip at all, where it is not.
TEST(ReadIntoFile, AnIdWithoutAKnownSizeNeedsALengthAndNoFlashIsRefused) {
  TempFolder folder;
  const std::string path = folder.file("out.bin");
  {
    testing::SimRig rig("jedec=0x123456");
    EXPECT_TRUE(rig.form().session().spi_read(path, 0, std::nullopt).failed());
    EXPECT_EQ(rig.log_lines().back(),
              "Error: the size of the SPI flash is unknown: its capacity code 0x56 is not one from 0x10 (64 KiB) "
              "to 0x18 (16 MiB); give the length to read. Nothing was read.");
    EXPECT_FALSE(fs::exists(path));
    // With a length the range given is read.
    ASSERT_TRUE(rig.form().session().spi_read(path, 0x1F0000, 16).succeeded());
    EXPECT_EQ(read_bytes(path), std::vector<uint8_t>(flash(rig).begin() + 0x1F0000, flash(rig).begin() + 0x1F0010));
  }
  // All ones and all zeros are what an undriven or stuck data line reads as, so the read is
  // refused although a length is given.
  for (const char* none : {"jedec=0xFFFFFF", "jedec=0"}) {
    testing::SimRig rig(none);
    // A path of its own, because the block above has already written the first one.
    EXPECT_TRUE(rig.form().session().spi_read(path + "2", 0, 16).failed()) << none;
    EXPECT_THAT(rig.log_lines().back(), HasSubstr("Error: no SPI flash answers"));
    EXPECT_FALSE(fs::exists(path + "2"));
  }
}

TEST(ReadIntoFile, AFailedOrStoppedReadLeavesNoFileAndKeepsAnOlderOne) {
  TempFolder folder;
  const std::string path = folder.write("out.bin", {'o', 'l', 'd'});
  {
    testing::SimRig rig;
    // The fault is placed relative to the replies fetched so far. In standard mode a data byte
    // costs a reply, so 500 more falls well inside the 8192 bytes, after the read has begun.
    rig.board->faults().fail_fetch_at = static_cast<int64_t>(rig.board->replies_fetched()) + 500;
    EXPECT_TRUE(rig.form().session().spi_read(path, 0, 0x2000).failed());
    EXPECT_THAT(rig.log_lines().back(), HasSubstr("Read SPI Flash did not finish."));
    EXPECT_THAT(rig.form().sb.panel(0), ::testing::StartsWith("Failed: the programmer did not answer (the reply to request "));
  }
  {
    testing::SimRig rig;
    // The stop is requested from inside the progress callback, while the read is running. It takes
    // effect at a chunk boundary, so exactly one chunk of 4080 bytes of the 0x4000 has been read.
    rig.form().pb.changed = [&] { rig.form().request_stop(); };
    const Outcome read = rig.form().session().spi_read(path, 0, 0x4000);
    EXPECT_TRUE(read.stopped());
    EXPECT_EQ(read.stop_state,
              "the SPI flash is unchanged; 4080 of 16384 bytes were read, and " + path + " was not written");
    // A stop must also end the flash command and reset the TAP, not just leave the loop.
    EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset) << "the read is closed";
  }
  // The old contents survive both blocks, so the target cannot be touched before the read is
  // complete.
  EXPECT_EQ(read_bytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.path())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left";
}

// ---- "Verify SPI Flash" ----------------------------------------------------------------------------

TEST(VerifySpiFlash, TheWindowActionVerifiesTheChosenFileAndFindsAChangedByte) {
  for (bool fast : {false, true}) {
    testing::SimRig rig;
    rig.form().set_fast_link(fast);
    TempFolder folder;
    const auto image = random_bytes(5000, 9);
    std::copy(image.begin(), image.end(), flash(rig).begin());
    EXPECT_FALSE(rig.form().actions.find("act_SPI_verify")->enabled) << "no SPI file chosen yet";
    rig.form().fodAccept(folder.write("image.spi", image), updater::OpenFilter::Spi);
    ASSERT_TRUE(rig.form().actions.find("act_SPI_verify")->enabled);

    EXPECT_EQ(rig.form().actions.execute("act_SPI_verify"), platform::ActionOutcome::Succeeded);
    EXPECT_EQ(rig.log_lines().back(), "SPI flash verified: 5000 bytes match.");
    EXPECT_EQ(rig.form().sb.panel(0), "Verified");

    flash(rig)[0x1234] ^= 0x10;
    EXPECT_EQ(rig.form().actions.execute("act_SPI_verify"), platform::ActionOutcome::Failed);
    char line[120];
    std::snprintf(line, sizeof line,
                  "Verify failed: 1 of 5000 bytes differ, the first at 0x001234 (flash 0x%02X, file 0x%02X).",
                  flash(rig)[0x1234], image[0x1234]);
    EXPECT_EQ(rig.log_lines().back(), line) << fast;
    EXPECT_EQ(rig.form().sb.panel(0), "Failed: " + std::string(line).substr(15, std::strlen(line) - 16)) << line;

    flash(rig)[4999] ^= 0x01;
    flash(rig)[5000] ^= 0x01;  // past the file: not compared
    EXPECT_EQ(rig.form().actions.execute("act_SPI_verify"), platform::ActionOutcome::Failed);
    EXPECT_THAT(rig.log_lines().back(), HasSubstr("Verify failed: 2 of 5000 bytes differ, the first at 0x001234"));
    EXPECT_EQ(rig.board->spi_flash().chip().counters().ignored, 0u);
  }
}

TEST(VerifySpiFlash, AStopBetweenTwoChunksSaysHowFarTheVerifyGot) {
  testing::SimRig rig;
  TempFolder folder;
  rig.form().fodAccept(folder.write("image.spi", std::vector<uint8_t>(0x3000, 0xFF)), updater::OpenFilter::Spi);
  rig.form().pb.changed = [&] { rig.form().request_stop(); };
  const Outcome verify = rig.form().act_SPI_verifyExecute();
  EXPECT_TRUE(verify.stopped());
  EXPECT_EQ(verify.stop_state,
            "the verify compared 4080 of 12288 bytes (all equal so far) and changed nothing in the SPI flash");
  EXPECT_EQ(rig.log_lines().back(), "Stopped: " + verify.stop_state + ".");
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);
}

TEST(VerifySpiFlash, AnEmptyOrMissingFileIsRefusedBeforeAnythingIsRead) {
  TempFolder folder;
  for (const std::string& path : {folder.write("empty.spi", {}), folder.file("missing.spi")}) {
    testing::SimRig rig;
    rig.form().fodAccept(path, updater::OpenFilter::Spi);
    const auto trace = rig.trace.size();
    EXPECT_FALSE(rig.form().act_SPI_verifyExecute().succeeded());
    EXPECT_THAT(rig.log_lines().back(), ::testing::StartsWith("Error: the SPI file " + path));
    EXPECT_EQ(rig.trace.size(), trace);
  }
}

// Accepts every request; every reply holds `level` in each byte: with TDO in
// bit 0, a flash that reads 0x00 (level 0) or 0xFF (level 1) everywhere. The
// whole programmable area reads back in a blink without the simulator.
class UniformFlash final : public platform::HidDevice {
 public:
  explicit UniformFlash(uint8_t level) : level_(level) {}
  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return platform::kRequestSize; }
  bool set_output_report(std::span<const uint8_t>) override { return true; }
  bool get_input_report(std::span<uint8_t> buffer) override {
    // Byte 0 is the report ID in a HID report and keeps what the caller put there. The buffer must
    // not be empty.
    std::fill(buffer.begin() + 1, buffer.end(), level_);
    return true;
  }

 private:
  uint8_t level_;
  platform::HidDeviceInfo info_{"uniform", 0, platform::kProductIdProgrammer, "", ""};
};

TEST(VerifySpiFlash, WithPaddingTheRestOfTheProgrammableAreaMustBeErased) {
  // A flash that reads 0x00 everywhere: the file's zeros match, the rest is
  // not erased. (The whole area takes some seconds under the sanitizers, so
  // this is the one test that reads all of it.)
  ProgrammerLink link;
  JtagCable cable(link);
  link.set_device(std::make_shared<UniformFlash>(0));
  link.set_mode(LinkMode::Fast);
  testing::RecordingReporter reporter;
  FlashActions actions(cable, reporter);
  TempFolder folder;
  const std::string path = folder.write("image.spi", std::vector<uint8_t>(1000, 0x00));

  EXPECT_TRUE(actions.act_SPI_verifyExecute(path, false));
  EXPECT_EQ(reporter.texts.back(), "SPI flash verified: 1000 bytes match.");
  EXPECT_FALSE(actions.act_SPI_verifyExecute(path, true));
  EXPECT_EQ(reporter.texts.back(),
            "Verify failed: 1834008 of 1835008 bytes differ, the first at 0x0003E8 (flash 0x00, erased 0xFF).");
  EXPECT_EQ(reporter.progress.back(), 100);
}

}  // namespace
}  // namespace updater
