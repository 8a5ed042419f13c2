#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "flash_rig.h"
#include "spiflash/flash_actions.h"
#include "support/files.h"
#include "support/sim_fixture.h"
#include "support/test_names.h"

namespace updater {
namespace {

using testing::random_bytes;
using testing::TempFolder;

// The span does not own its bytes, so use it only while the rig is alive. It shows the chip's
// current contents; a test that needs the earlier state must copy it first.
std::span<const uint8_t> flash(testing::SimRig& rig) { return rig.board->spi_flash().chip().memory(); }

// ---- read SPI ID code ----------------------------------------------------------------

struct IdCase {
  const char* options;
  const char* line;
};

void PrintTo(const IdCase& row, std::ostream* os) { *os << "--sim=" << row.options; }

class ReadSpiId : public ::testing::TestWithParam<IdCase> {};

TEST_P(ReadSpiId, LogsTheIdAsSixUpperCaseHexDigits) {
  testing::SimRig rig(GetParam().options);
  ASSERT_TRUE(rig.form().act_SPI_IDExecute().succeeded());
  EXPECT_EQ(rig.log_lines().back(), GetParam().line);
  // The read must leave the TAP in reset, whatever path it took through the instruction and data
  // registers.
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);
}

// Empty options show the board's default id, and 0x00ABCD shows that leading zeros are not dropped
// from the six digits.
INSTANTIATE_TEST_SUITE_P(FlashActions, ReadSpiId,
                         ::testing::Values(IdCase{"", "SPI Flash ID Code: BF2541"},
                                           IdCase{"jedec=0x123456", "SPI Flash ID Code: 123456"},
                                           IdCase{"jedec=0x00ABCD", "SPI Flash ID Code: 00ABCD"},
                                           IdCase{"jedec=0xFFFFFF", "SPI Flash ID Code: FFFFFF"}),
                         [](const ::testing::TestParamInfo<IdCase>& param) {
                           return updater::testing::test_name(param.param.options);
                         });

// ---- read chip serial ------------------------------------------------------------------

struct SerialCase {
  const char* name;
  std::vector<uint8_t> field;  // bytes from 0x1F0000 on; empty: the board's default
  const char* line;
};

void PrintTo(const SerialCase& row, std::ostream* os) { *os << row.name; }

class ReadChipSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(ReadChipSerial, LogsTheTextUpToTheFirstZeroByte) {
  testing::SimRig rig;
  // An empty field writes nothing, so the default case reads the serial that the board put there.
  rig.board->spi_flash().chip().poke(0x1F0000, GetParam().field);
  ASSERT_TRUE(rig.form().act_chip_serialExecute().succeeded());
  EXPECT_EQ(rig.log_lines().back(), GetParam().line);
  EXPECT_EQ(rig.board->tap().state(), sim::TapState::TestLogicReset);
}

// Takes a std::string rather than a C string, so that zero bytes inside the text survive. Callers
// pass an explicit length for the same reason: "AB\0CD" with length 5 keeps all five bytes.
std::vector<uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The unterminated case holds 19 characters, of which only the first 16, A to P, are logged.
// Carriage return and line feed each become one question mark, so the serial cannot split the log
// line.
INSTANTIATE_TEST_SUITE_P(
    FlashActions, ReadChipSerial,
    ::testing::Values(SerialCase{"default", {}, "Chip serial: SN-000001"},
                      SerialCase{"sixteen_without_zero", text_bytes("ABCDEFGHIJKLMNOPQRS"),
                                 "Chip serial: ABCDEFGHIJKLMNOP"},
                      SerialCase{"zero_first", text_bytes(std::string("\0XYZ", 4)), "Chip serial: "},
                      SerialCase{"zero_inside", text_bytes(std::string("AB\0CD", 5)), "Chip serial: AB"},
                      SerialCase{"line_break_shown_as_marks", text_bytes(std::string("A\r\nB\0", 5)),
                                 "Chip serial: A??B"}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- failed transfers during the reads -------------------------------------------------------

TEST(FlashActions, AReadWhoseTransfersFailShowsNoValue) {
  for (bool id : {true, false}) {
    testing::SimRig rig;
    // The fault position is an absolute reply count, so the replies already fetched while the rig
    // was set up are added. The offset of 12 puts the failure inside the read itself.
    rig.board->faults().fail_fetch_at = static_cast<int64_t>(rig.board->replies_fetched()) + 12;
    EXPECT_FALSE(id ? rig.form().act_SPI_IDExecute().succeeded() : rig.form().act_chip_serialExecute().succeeded());
    const std::string last = rig.log_lines().back();
    EXPECT_THAT(last, ::testing::StartsWith("Error: the programmer did not answer (the reply to request"));
    EXPECT_THAT(last, ::testing::HasSubstr(id ? "; Read SPI ID Code did not finish." : "; Read Chip Serial did not finish."));
    // The error must be the only line; a second one would mean that a value from a broken transfer
    // was logged.
    EXPECT_EQ(rig.log_lines().size(), 1u) << "no value is shown";
  }
}

// ---- update SPI flash --------------------------------------------------------------------

TEST(UpdateSpiFlash, OldFirmwareGetsOneLineAndNothingIsSent) {
  testing::SimRig rig("fw=3");
  TempFolder dir;
  rig.form().fodAccept(dir.write("image.spi", {1, 2, 3}), updater::OpenFilter::Spi);
  const auto lines = rig.log_lines().size();
  const auto trace = rig.trace.size();

  EXPECT_FALSE(rig.form().act_SPI_updateExecute().succeeded());
  ASSERT_EQ(rig.log_lines().size(), lines + 1);
  EXPECT_EQ(rig.log_lines().back(), "Programmer firmware needs to be >= 1.4");
  EXPECT_EQ(rig.trace.size(), trace);
  EXPECT_EQ(rig.board->spi_flash().chip().counters().transactions, 0u);
}

TEST(UpdateSpiFlash, AFileThatCannotBeReadIsReportedAndNothingIsSent) {
  TempFolder dir;
  const struct {
    std::string path;
    std::string line_start;
  } cases[] = {
      {"", "Error: no SPI file chosen."},
      {(dir.path() / "missing.spi").string(), "Error: the SPI file " + (dir.path() / "missing.spi").string()},
      {dir.path().string(), "Error: cannot read the SPI file " + dir.path().string()},
      // An empty file would erase the flash and write nothing of its own.
      {dir.write("empty.spi", {}), "Error: the SPI file " + (dir.path() / "empty.spi").string() +
                                       " is empty; nothing was erased."},
  };
  for (const auto& c : cases) {
    testing::SimRig rig;
    rig.form().fodAccept(c.path, updater::OpenFilter::Spi);
    const auto trace = rig.trace.size();
    EXPECT_FALSE(rig.form().act_SPI_updateExecute().succeeded()) << c.path;
    EXPECT_EQ(rig.log_lines().back().rfind(c.line_start, 0), 0u) << rig.log_lines().back();
    EXPECT_EQ(rig.trace.size(), trace) << c.path;
  }
}

TEST(UpdateSpiFlash, WritesTheImageBelow0x1C0000AndLeavesTheTopAlone) {
  testing::SimRig rig;
  std::vector<int> progress;
  rig.form().pb.changed = [&] { progress.push_back(rig.form().pb.position()); };
  const std::vector<uint8_t> top_before(flash(rig).begin() + 0x1C0000, flash(rig).end());
  TempFolder dir;

  // A file longer than the chip: only its first 0x1C0000 bytes are programmed.
  const auto big = random_bytes(0x200000 + 1000, 1);
  rig.form().fodAccept(dir.write("big.spi", big), updater::OpenFilter::Spi);
  ASSERT_TRUE(rig.form().act_SPI_updateExecute().succeeded());
  EXPECT_THAT(rig.log_lines(), ::testing::Contains("Warning: the SPI file " + (dir.path() / "big.spi").string() +
                                                   " holds 2098152 bytes; the flash takes 1835008 (0x1C0000), so its "
                                                   "last 263144 bytes are not written."));

  EXPECT_TRUE(std::equal(big.begin(), big.begin() + 0x1C0000, flash(rig).begin()));
  EXPECT_TRUE(std::equal(top_before.begin(), top_before.end(), flash(rig).begin() + 0x1C0000));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&flash(rig)[0x1F0000])), "SN-000001");
  EXPECT_EQ(rig.form().sb.panel(0), "Done...");
  EXPECT_EQ(rig.board->spi_flash().chip().status() & 0x3C, 0x0C);
  EXPECT_EQ(rig.board->spi_flash().chip().counters().ignored, 0u);
  EXPECT_EQ(std::count_if(rig.trace.begin(), rig.trace.end(),
                          [](const std::string& l) { return l.rfind("> 01 18 00", 0) == 0; }),
            57343);

  // The bar runs 0..100 over the 28 erases, then 0..100 over the 57,343 block writes.
  ASSERT_EQ(progress.size(), 28u + 57343u);
  const std::vector<int> erase(progress.begin(), progress.begin() + 28);
  const std::vector<int> write(progress.begin() + 28, progress.end());
  EXPECT_EQ(erase.front(), 0);
  EXPECT_EQ(erase.back(), 100);
  EXPECT_TRUE(std::is_sorted(erase.begin(), erase.end()));
  EXPECT_EQ(write.front(), 0);
  EXPECT_EQ(write.back(), 100);
  EXPECT_TRUE(std::is_sorted(write.begin(), write.end()));
}

TEST(UpdateSpiFlash, SendsTheFlashCommandsInOrderWithItsStatusTexts) {
  testing::FlashRig rig;
  std::vector<uint8_t> opcodes;  // the first byte of every flash transaction
  rig.chip().on_transaction = [&](const sim::SerialFlashChip::Transaction& t) {
    opcodes.push_back(t.bytes.empty() ? 0 : t.bytes[0]);
  };
  FlashActions actions(rig.cable, rig.reporter);
  TempFolder dir;
  ASSERT_TRUE(actions.act_SPI_updateExecute(dir.write("image.spi", random_bytes(64, 4)), 4));

  std::vector<uint8_t> expected{0x06, 0x01, 0x06,   // write enable, status 0x0C, write enable
                                0x06, 0x01};        // the erase's own write enable and status 0x0C
  for (int block = 0; block < 28; ++block) expected.insert(expected.end(), {0x06, 0xD8, 0x05});
  expected.push_back(0x06);                         // write enable before the AAI chain
  expected.insert(expected.end(), 0x1C0000 / 2, 0xAD);  // every word of the AAI chain
  EXPECT_EQ(opcodes, expected);
  EXPECT_EQ(rig.reporter.statuses,
            (std::vector<std::string>{"Erasing Flash...", "Done!", "Writing SPI Flash image...", "Done..."}));
  EXPECT_TRUE(rig.reporter.texts.empty());
}

// Accepts every request and keeps the block writes; replies are zeros (an
// idle flash). The full update runs in a blink without the simulator.
class BlockRecorder final : public platform::HidDevice {
 public:
  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return platform::kRequestSize; }
  bool set_output_report(std::span<const uint8_t> report) override {
    // A block write has three leading bytes and 32 data bytes, so 35 is the least length that can
    // be copied from. Other reports are accepted but not kept.
    if (report.size() >= 35 && report[1] == 0x18 && report[2] == 0x00)
      blocks.insert(blocks.end(), report.begin() + 3, report.begin() + 35);
    return true;
  }
  bool get_input_report(std::span<uint8_t> buffer) override {
    // The first byte is left as the caller set it. A zero status has the busy bit clear, so
    // waiting for an erase ends at the first read. The buffer must hold at least one byte.
    std::fill(buffer.begin() + 1, buffer.end(), uint8_t{0});
    return true;
  }
  std::vector<uint8_t> blocks;  // the bytes of every block write, in order

 private:
  platform::HidDeviceInfo info_{"recorder", 0, platform::kProductIdProgrammer, "", ""};
};

TEST(UpdateSpiFlash, AShortFileAfterALongOneIsCompletedWithErasedBytes) {
  auto device = std::make_shared<BlockRecorder>();
  ProgrammerLink link;
  JtagCable cable(link);
  link.set_device(device);
  testing::RecordingReporter reporter;
  FlashActions actions(cable, reporter);
  TempFolder dir;
  ASSERT_TRUE(actions.act_SPI_updateExecute(dir.write("long.spi", std::vector<uint8_t>(0x200000, 0x00)), 4));

  const auto small = random_bytes(1001, 2);
  device->blocks.clear();
  ASSERT_TRUE(actions.act_SPI_updateExecute(dir.write("short.spi", small), 4));

  std::vector<uint8_t> expected(spi_map::kBufferSize, 0xFF);
  std::copy(small.begin(), small.end(), expected.begin());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), actions.buffer().begin(), actions.buffer().end()));
  // What went to the flash in block writes: bytes 32 up to 0x1C0000.
  ASSERT_EQ(device->blocks.size(), 0x1C0000u - 32);
  EXPECT_TRUE(std::equal(device->blocks.begin(), device->blocks.end(), expected.begin() + 32));
  EXPECT_EQ(reporter.statuses.back(), "Done...");
}

TEST(UpdateSpiFlash, AnUnplugMidwayStopsTheUpdateAndSaysItFailed) {
  for (int64_t after : {3000, 8000}) {  // during the erases, during the block writes
    testing::SimRig rig;
    TempFolder dir;
    rig.form().fodAccept(dir.write("image.spi", random_bytes(0x1C0000, 3)), updater::OpenFilter::Spi);
    rig.board->faults().unplug_after_requests = static_cast<int64_t>(rig.board->requests_seen()) + after;
    std::vector<std::string> statuses;
    rig.form().sb.changed = [&] { statuses.push_back(rig.form().sb.panel(0)); };

    EXPECT_FALSE(rig.form().act_SPI_updateExecute().succeeded());
    EXPECT_THAT(rig.log_lines().back(), ::testing::HasSubstr("; Update SPI Flash did not finish."));
    // The flash's own word, then the window's summary of the operation.
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses[statuses.size() - 2], "SPI flash update failed");
    EXPECT_THAT(statuses.back(), ::testing::StartsWith("Failed: the programmer did not answer (request "));
    // Nothing is sent after the first failed transfer.
    EXPECT_EQ(rig.form().session().link().counters().failures(), 1u) << after;
    EXPECT_EQ(rig.trace.back().rfind(">!", 0), 0u);
  }
}

TEST(UpdateSpiFlash, AFlashThatStaysBusyAfterAnEraseStopsTheUpdate) {
  testing::SimRig rig("spi_busy_reads=100000");
  TempFolder dir;
  rig.form().fodAccept(dir.write("image.spi", {1, 2, 3, 4}), updater::OpenFilter::Spi);
  EXPECT_FALSE(rig.form().act_SPI_updateExecute().succeeded());
  const auto lines = rig.log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3], "SPI Status: 0F");
  EXPECT_EQ(lines[lines.size() - 2], "Error: the SPI flash stayed busy after erasing the block at 0x000000.");
  EXPECT_EQ(lines.back(), "Error: a block erase did not finish; the SPI flash update failed.");
  EXPECT_EQ(rig.board->spi_flash().chip().counters().words_programmed, 0u);
}

}  // namespace
}  // namespace updater
