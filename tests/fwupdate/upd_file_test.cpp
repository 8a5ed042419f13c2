// The UPD file reader and the shared report buffer of the update.
#include <gtest/gtest.h>

#include <filesystem>

#include "fwupdate/upd_file.h"
#include "fwupdate/update_report.h"
#include "fwupdate_rig.h"

namespace updater::testing {
namespace {

TEST(UpdFile, ReadsBlocksAndFillsPastTheEndWithTheErasedValue) {
  TempFolder folder;
  // 13 bytes past 4096 make one full block and five bytes of a second, whose last three bytes must
  // then read as FFh.
  const auto image = code_image(4096 + 13);
  UpdFile file;
  ASSERT_TRUE(file.open(folder.write("a.upd", image)));
  EXPECT_EQ(file.size(), image.size());
  ASSERT_TRUE(file.seek(4096));

  UpdFile::Block block;
  ASSERT_TRUE(file.read_block(block));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), image.begin() + 4096));
  ASSERT_TRUE(file.read_block(block));
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 5, image.begin() + 4104));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 5, block.end()), std::vector<uint8_t>(3, 0xFF));
  EXPECT_TRUE(file.at_end());
  ASSERT_TRUE(file.read_block(block));  // at the end: nothing read, all erased
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), std::vector<uint8_t>(8, 0xFF));
  // One past the end is refused.
  EXPECT_FALSE(file.seek(image.size() + 1));
}

TEST(UpdFile, ReportsAFileThatGivesLessThanItsSize) {
  TempFolder folder;
  const std::string path = folder.write("a.upd", code_image(64));
  UpdFile file;
  ASSERT_TRUE(file.open(path));
  ASSERT_TRUE(file.seek(8));
  // The file shrinks after it was opened with 64 bytes. From offset 8 only four bytes are left
  // where the size promised a full block, so the read fails, unlike the short block at a true end
  // of file. The missing bytes are still filled with FFh.
  std::filesystem::resize_file(path, 12);
  UpdFile::Block block;
  EXPECT_FALSE(file.read_block(block));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.end()), std::vector<uint8_t>(4, 0xFF));
}

// An empty path, a folder and a missing file are refused. A file of zero bytes opens and is at its
// end at once.
TEST(UpdFile, OpensOnlyARegularFile) {
  TempFolder folder;
  UpdFile file;
  EXPECT_FALSE(file.open(""));
  EXPECT_FALSE(file.open(folder.path().string()));
  EXPECT_FALSE(file.open((folder.path() / "none.upd").string()));
  EXPECT_TRUE(file.open(folder.write("empty.upd", {})));
  EXPECT_TRUE(file.at_end());
}

// The reply lands in bytes 0..62; byte 63 keeps what the request had there.
TEST(UpdateReport, FetchedReplyFillsTheFirst63BytesOfTheBuffer) {
  BootloaderBench bench("bl=42");
  UpdateReport report(bench.link);
  report.set_payload(0, {0x11});
  // Payload index n is buffer byte n + 1, so index 62 is byte 63, the one a 63-byte reply cannot
  // reach.
  report.set_payload(62, {0xAB});
  ASSERT_TRUE(report.send());
  ASSERT_TRUE(report.fetch());
  EXPECT_EQ(report.bytes()[0], 2);
  EXPECT_EQ(report.payload(0), 1);
  EXPECT_EQ(report.payload(1), 42);
  EXPECT_EQ(report.bytes()[63], 0xAB);

  // Only payload[0] is set anew. The 42 left by the reply and the ABh left by the first request go
  // out again, because requests and replies share the buffer.
  report.set_payload(0, {0x18});
  ASSERT_TRUE(report.send());
  std::vector<uint8_t> expected(63, 0);
  expected[0] = 0x18;
  expected[1] = 42;
  expected[62] = 0xAB;
  EXPECT_EQ(bench.events[bench.events.size() - 1], request_line(expected));
}

TEST(UpdateReport, PayloadWritesStopAtTheEndOfTheReport) {
  BootloaderBench bench;
  UpdateReport report(bench.link);
  // Payload index 60 is byte 61, so 1, 2 and 3 fill bytes 61 to 63, and 4 and 5 are dropped. A
  // start at index 70 writes nothing.
  report.set_payload(60, {1, 2, 3, 4, 5});
  report.set_payload(70, {9});
  EXPECT_EQ(std::vector<uint8_t>(report.bytes().begin() + 61, report.bytes().end()),
            (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace updater::testing
