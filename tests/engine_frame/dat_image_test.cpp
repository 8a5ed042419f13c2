// DAT image access and the checks that run before any JTAG traffic: block
// lookup, numbers, pointers, CRC, version, support flags, and the refusal of
// truncated and hostile images without reading past the loaded bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "support/engine_probe.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace updater::engine {
namespace {

using Engine = testing::EngineProbe;
using testing::RecordingHost;
using tools::DatBuilder;

// Stores the low `bytes` bytes of `value` at `at`, lowest byte first, and never grows the vector,
// so the caller must make sure the whole field lies inside it. put_le(image, 25, 20, 4) leaves 14
// 00 00 00 in bytes 25 to 28.
void put_le(std::vector<uint8_t>& v, std::size_t at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Recomputes the CRC at the end after an edit, so a test reaches the check
// it is about.
void reseal(std::vector<uint8_t>& image) {
  const uint32_t length = static_cast<uint32_t>(image.size());
  // The length field lies inside the range the CRC covers, so it has to be written before the CRC
  // is computed.
  put_le(image, 25, length, 4);
  // The CRC takes the last two bytes, low byte first, and covers everything before them. On an
  // image that was cut short it overwrites whatever now stands there.
  put_le(image, length - 2, tools::crc16_kermit({image.data(), length - 2}), 2);
}

// A port that accepts every pin change and reads TDO low.
class NullPort final : public Fs2Port {
 public:
  uint32_t Fs2Init() override { return GOOD; }
  uint32_t Fs2OpenPort(const char*, void**) override { return GOOD; }
  uint32_t Fs2SetJtagEnable(void*, uint8_t) override { return GOOD; }
  uint32_t Fs2GetJtagEnable(void*, uint8_t*) override { return GOOD; }
  uint32_t Fs2AltWrite(void*, uint32_t, uint8_t) override { return GOOD; }
  uint32_t Fs2AltRead(void*, uint32_t, uint8_t* v) override {
    *v = kReadTdoLow;
    return GOOD;
  }
  uint32_t Fs2UsbFlush(void*) override { return GOOD; }
  uint32_t Fs2ClosePort(void*) override { return GOOD; }
  uint32_t Fs2Cleanup() override { return GOOD; }
  const char* Fs2GetErrorText(uint32_t) override { return "Error: 0"; }
};

// An engine over an image held in a vector of exactly the image's size, so
// AddressSanitizer sees any read past the loaded bytes.
struct DatRig {
  // The bytes are moved into the member first, and only then does the engine get their address.
  // Resizing `image` afterwards could leave dat_image dangling. dat_length is not set here: a test
  // that skips the checks and depends on it sets it by hand.
  explicit DatRig(std::vector<uint8_t> bytes) : image(std::move(bytes)) {
    engine.s.dat_image = image.data();
    engine.s.dat_size = static_cast<uint32_t>(image.size());
  }
  std::vector<uint8_t> image;
  NullPort port;
  RecordingHost host;
  platform::VirtualClock clock;
  // Members are built in the order they are declared, so the port, host and clock exist before the
  // engine is built on them and outlive it.
  Engine engine{port, host, clock};
};

// Returned as a builder, not as bytes, so that a test can chain further settings before build().
// The data of blocks 1, 4 and 5 are the values later tests expect to read back.
DatBuilder sample() {
  return DatBuilder()
      .set_idcode(0x023261CF)
      .set_block(1, {'d', 'e', 's', 'i', 'g', 'n', '-', 'o', 'k'})
      .set_block(4, {0x34, 0x12})
      .set_block(5, {0x00, 0xA5, 0x5A, 0xFF, 0x01, 0x02})
      .add_absent_entry(29);
}

// Finds a block's start without the engine's help, so the pointer test has an independent answer.
// Byte 24 holds the table's offset, the byte just before the table its entry count, and each entry
// is 9 bytes: the id, then a four-byte start counted from the image's first byte. It checks no
// bounds, so it needs an undamaged image; 0 means the id was not found.
uint32_t block_start(const std::vector<uint8_t>& image, uint8_t id) {
  const uint8_t table = image[24];
  for (uint32_t k = 0; k < image[table - 1]; ++k) {
    const uint8_t* e = &image[table + 9 * k];
    // The top byte is widened to unsigned before the shift, as a value of 0x80 or more would
    // otherwise reach the sign bit of an int.
    if (e[0] == id) return e[1] | e[2] << 8 | e[3] << 16 | uint32_t{e[4]} << 24;
  }
  return 0;
}

// Ties the engine's CRC to a known value for these nine characters, without the NUL. The image
// tests compare it with the builder's CRC, and a mistake shared by both would pass there.
TEST(DatCrc, MatchesThePublishedCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(Engine::crc16(reinterpret_cast<const uint8_t*>(text), 9), 0x2189);
}

TEST(DatCrc, SoundImagePassesAllThreeChecks) {
  DatRig rig(sample().set_support_flag(0).build());
  EXPECT_TRUE(rig.engine.check_dat_bounds());
  rig.engine.check_dat_crc();
  rig.engine.check_dat_version();
  rig.engine.read_support_flags();
  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.engine.s.dat_length, rig.image.size());
  EXPECT_EQ(rig.engine.s.support_flags, 0x0001u);
  EXPECT_TRUE(rig.host.events.empty());
}

TEST(DatCrc, OneBitChangePrintsComputedThenStoredValue) {
  std::vector<uint8_t> image = sample().build();
  const uint16_t stored = static_cast<uint16_t>(image[image.size() - 2] | image[image.size() - 1] << 8);
  // The image is deliberately not resealed: the stored CRC stays that of the unchanged bytes.
  image[70] ^= 0x10;
  const uint16_t computed = tools::crc16_kermit({image.data(), image.size() - 2});
  ASSERT_NE(computed, stored);
  DatRig rig(image);
  rig.engine.check_dat_crc();
  EXPECT_EQ(rig.engine.s.error_code, 100);
  char a[8], b[8];
  std::snprintf(a, sizeof a, "%X", computed);
  std::snprintf(b, sizeof b, "%X", stored);
  // The value computed from the bytes appears after "Expected CRC" and the one stored in the file
  // after "Actual CRC". Both are upper-case hex without leading zeros, so 0x0A3F would print as
  // A3F.
  const std::vector<std::string> expected = {"print:\r\nCRC verification failed.  Expected CRC = ",
                                             std::string("printl:") + a, "print: Actual CRC = ",
                                             std::string("printl:") + b, "print:\r\n"};
  EXPECT_EQ(rig.host.events, expected);
}

TEST(DatCrc, LengthZeroMeansNotLoaded) {
  std::vector<uint8_t> image = sample().build();
  // Zero is the one short length the bounds check lets through; a length of 20 is refused there as
  // shorter than the header.
  put_le(image, 25, 0, 4);
  DatRig rig(image);
  EXPECT_TRUE(rig.engine.check_dat_bounds());  // left to the CRC check's own message
  rig.engine.check_dat_crc();
  EXPECT_EQ(rig.engine.s.error_code, 100);
  EXPECT_EQ(rig.host.events, std::vector<std::string>{"print:\r\nData file is not loaded... \r\n"});
}

TEST(DatVersion, NewerFormatMarkerIsRefusedAfterASoundCrc) {
  // The builder seals the image with this table offset already in place, so bounds and CRC pass
  // and only the version check can refuse it.
  DatRig rig(sample().set_table_offset(0x45).build());
  ASSERT_TRUE(rig.engine.check_dat_bounds());
  rig.engine.check_dat_crc();
  ASSERT_EQ(rig.engine.s.error_code, 0);
  rig.engine.check_dat_version();
  EXPECT_EQ(rig.engine.s.error_code, 160);
  EXPECT_EQ(rig.host.text(),
            "\nError: data file loaded is generated by a newer design tool version.  Only data files of the older "
            "format are supported; generate the file in that format and try again.");
}

TEST(DatSupportFlags, EachNonZeroByteSetsItsBit) {
  DatRig rig(sample().set_support_byte(0, 0x80).set_support_byte(8, 1).build());
  rig.engine.s.support_flags = 0xFFFF0000;  // replaced, not merged
  rig.engine.read_support_flags();
  // Bytes 0 and 8 are set, giving 0x0001 + 0x0100. The value 0x80 in byte 0 shows that being
  // non-zero counts, not which bit is set.
  EXPECT_EQ(rig.engine.s.support_flags, 0x0101u);
}

TEST(DatRead, HeaderNumbersAreLittleEndian) {
  DatRig rig(sample().build());
  // Id 0 addresses the image from its first byte, the header included, and the IDCODE is stored at
  // offset 31. A two-byte read there keeps the low half, 0x61CF.
  EXPECT_EQ(rig.engine.dat_read(0, 31, 4), 0x023261CFu);
  EXPECT_EQ(rig.engine.dat_read(0, 31, 2), 0x61CFu);
  EXPECT_EQ(rig.engine.dat_read(0, 31, 0), 0u);
  EXPECT_EQ(rig.engine.dat_read(4, 0, 2), 0x1234u);
  EXPECT_EQ(rig.engine.s.dat_avail, 2u);
}

TEST(DatRead, AbsentBlocksReadZeroWithNothingAvailable) {
  // 29 has a table entry with start offset 0; 2 has no entry at all.
  for (uint8_t id : {uint8_t{29}, uint8_t{2}}) {
    // Starts count from the image's first byte, so a start of 0 taken literally would return
    // header bytes as if they were block 29's data.
    DatRig rig(sample().build());
    rig.engine.dat_read(4, 0, 2);  // leaves something available and cached
    EXPECT_EQ(rig.engine.dat_read(id, 0, 1), 0u) << int(id);
    EXPECT_EQ(rig.engine.s.dat_avail, 0u) << int(id);
    EXPECT_EQ(rig.engine.dat_ptr(id, 0), nullptr) << int(id);
  }
}

TEST(DatRead, FirstOfRepeatedIdsCounts) {
  std::vector<uint8_t> image = sample().build();
  // Turn the entry of block 4 into a second entry of block 1.
  const uint8_t table = image[24];
  // Only the id byte changes. The later entry still points at the bytes 34 12, so a lookup that
  // took the last match would read 0x34 instead of 'd'.
  for (uint32_t k = 0; k < image[table - 1]; ++k)
    if (image[table + 9 * k] == 4) image[table + 9 * k] = 1;
  reseal(image);
  DatRig rig(image);
  EXPECT_EQ(rig.engine.dat_read(1, 0, 1), uint32_t{'d'});
}

TEST(DatPtr, PointsAtTheByteOfTheBitWithBytesToTheEnd) {
  DatRig rig(sample().build());
  rig.engine.s.dat_length = static_cast<uint32_t>(rig.image.size());
  const uint32_t start = block_start(rig.image, 5);
  // Bit 13 lies in byte 13 / 8 = 1 of the block, hence start + 1 below. The available count runs
  // to the end of the image, not of the block: size - (start + 1).
  const uint8_t* p = rig.engine.dat_ptr(5, 13);
  EXPECT_EQ(p, rig.image.data() + start + 1);
  EXPECT_EQ(rig.engine.s.dat_avail, rig.image.size() - 1 - start);
}

TEST(DatRead, NumberCutByTheImageEndKeepsItsBytesAndLeavesNothingAvailable) {
  DatRig rig(sample().build());
  rig.engine.s.dat_length = static_cast<uint32_t>(rig.image.size());
  const uint32_t last = static_cast<uint32_t>(rig.image.size()) - 1;
  // One of the four bytes asked for exists. It becomes the low byte of the result and the missing
  // ones count as zero.
  EXPECT_EQ(rig.engine.dat_read(0, last, 4), uint32_t{rig.image[last]});
  EXPECT_EQ(rig.engine.s.dat_avail, 0u);
  EXPECT_EQ(rig.engine.dat_read(0, last + 1, 1), 0u);
  EXPECT_EQ(rig.engine.dat_read(0, 0xFFFFFFFF, 4), 0u);  // no offset wraps round to the start
}

// ---- damaged and hostile images -------------------------------------------------------

struct HostileCase {
  const char* name;
  std::vector<uint8_t> (*make)();
  const char* why;  // part of the message
};

std::vector<uint8_t> too_short() { return std::vector<uint8_t>(40, 0); }
std::vector<uint8_t> length_beyond_file() {
  std::vector<uint8_t> image = sample().build();
  // One byte more than the file holds, the smallest excess there is.
  put_le(image, 25, static_cast<uint32_t>(image.size()) + 1, 4);
  return image;
}
std::vector<uint8_t> length_shorter_than_header() {
  std::vector<uint8_t> image = sample().build();
  put_le(image, 25, 20, 4);
  return image;
}
std::vector<uint8_t> truncated_file() {
  std::vector<uint8_t> image = sample().build();
  // The length field keeps its old value, which is now 5 more than the bytes present.
  image.resize(image.size() - 5);
  return image;
}
std::vector<uint8_t> table_offset_zero() {
  std::vector<uint8_t> image = sample().build();
  image[24] = 0;
  reseal(image);
  return image;
}
std::vector<uint8_t> table_beyond_file() {
  std::vector<uint8_t> image = sample().build();
  image.resize(100);
  image[24] = 250;
  // Resealing sets the length to the 100 bytes left, so the table offset of 250 is the only thing
  // wrong.
  reseal(image);
  return image;
}
std::vector<uint8_t> entries_run_past_file() {
  std::vector<uint8_t> image = sample().build();
  // The count sits in the byte before the table; 200 entries of 9 bytes would need 1800 bytes.
  image[image[24] - 1] = 200;
  reseal(image);
  return image;
}
std::vector<uint8_t> block_start_beyond_file() {
  std::vector<uint8_t> image = sample().build();
  // The + 1 skips the entry's id. 0x7FFFFFF0 is the 2147483632 expected in the message.
  put_le(image, image[24] + 1, 0x7FFFFFF0, 4);  // first entry's start
  reseal(image);
  return image;
}

const HostileCase kHostile[] = {
    {"too short", too_short, "the file holds 40 bytes, less than the 56-byte header"},
    {"length field beyond the file", length_beyond_file, "exceeds the file"},
    {"length field shorter than the header", length_shorter_than_header, "(20) is shorter than the 56-byte header"},
    {"file cut short", truncated_file, "exceeds the file"},
    {"table offset 0", table_offset_zero, "block table offset is 0"},
    {"table beyond the file", table_beyond_file, "offset 250"},
    {"entry count past the file", entries_run_past_file, "200 entries) runs past the image end"},
    {"block start beyond the file", block_start_beyond_file, "starts at 2147483632, beyond the image end"},
};

// Every way into the image, for images of any content: nothing may read past
// the loaded bytes, and every pointer with its available count stays inside.
void touch_everything(Engine& engine, const std::vector<uint8_t>& image) {
  engine.check_dat_crc();
  engine.check_dat_version();
  engine.read_support_flags();
  const uint8_t* end = image.data() + image.size();
  for (int id = 0; id < 40; ++id) {
    // The last value is byte 536870911 of a block, so adding it to a block's start must not lead
    // outside the image.
    for (uint32_t bit : {0u, 13u, 8u * 60, 8u * 1000, 0xFFFFFFF8u}) {
      const uint8_t* p = engine.dat_ptr(static_cast<uint8_t>(id), bit);
      if (p == nullptr) {
        EXPECT_EQ(engine.s.dat_avail, 0u);
        continue;
      }
      ASSERT_GE(p, image.data());
      ASSERT_LE(p + engine.s.dat_avail, end);
      // The volatile read makes the program really touch the last byte promised, where
      // AddressSanitizer can object. It relies on a non-null pointer coming with at least one
      // available byte; with 0 the index would wrap round.
      volatile uint8_t sink = p[engine.s.dat_avail - 1];
      (void)sink;
    }
    for (uint32_t offset : {0u, 1u, 25u, 60u, 1000u}) engine.dat_read(static_cast<uint8_t>(id), offset, 4);
    engine.dat_shift_in(static_cast<uint8_t>(id), 64, 3);
    uint8_t out[32];
    engine.dat_shift_capture(static_cast<uint8_t>(id), 200, 0, out);
  }
}

TEST(DatBounds, HostileImagesAreRefusedWithWhatIsWrong) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    DatRig rig(c.make());
    EXPECT_FALSE(rig.engine.check_dat_bounds());
    EXPECT_EQ(rig.engine.s.error_code, 100);
    const std::string text = rig.host.text();
    // rfind with position 0 matches only at the very start, so the message has to begin with this
    // text.
    EXPECT_EQ(text.rfind("\r\nError: data file is damaged: ", 0), 0u) << text;
    EXPECT_NE(text.find(c.why), std::string::npos) << text;
    // The accessors are called even though the image was refused, so they must keep inside the
    // bytes on their own and not lean on the bounds check.
    touch_everything(rig.engine, rig.image);
  }
}

TEST(DatBounds, RandomlyMutatedImagesNeverReadPastTheirBytes) {
  // A fixed seed gives the same images on each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  const std::vector<uint8_t> seed = sample().set_block(2, std::vector<uint8_t>(40, 0x5A)).build();
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> image = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 5) {
        case 0:  // any byte
          image[random() % image.size()] = static_cast<uint8_t>(random());
          break;
        case 1:  // the table offset
          image[24] = static_cast<uint8_t>(random());
          break;
        case 2:  // the length field
          // Lengths from 0 to just under twice the size, so both too short and too long ones turn
          // up.
          put_le(image, 25, static_cast<uint32_t>(random() % (image.size() * 2)), 4);
          break;
        case 3: {  // a table entry's start
          // Aims at the start field of one of the first four entries. The table offset may itself
          // have been changed by an earlier edit, hence the check that all four bytes fit before
          // they are written.
          const std::size_t at = image[24] + 1 + 9 * (random() % 4);
          if (at + 4 <= image.size()) put_le(image, at, static_cast<uint32_t>(random() % 400), 4);
          break;
        }
        case 4:  // cut the file
          // At least one byte remains, since the remainder can be 0 and an empty image would leave
          // nothing to index.
          image.resize(std::max<std::size_t>(1, random() % image.size()));
          break;
      }
      // The edits above write to bytes 24 to 28 unchecked, so no further edit is made once a cut
      // has left fewer than 64 bytes.
      if (image.size() < 64) break;
    }
    // After a cut the vector may still own its old, larger buffer, where a read past the end could
    // land in allocated memory and go unnoticed.
    image.shrink_to_fit();
    DatRig rig(image);
    rig.engine.check_dat_bounds();
    // Whatever the bounds check decided, the accesses start with no error pending.
    rig.engine.s.error_code = 0;
    touch_everything(rig.engine, rig.image);
  }
}

}  // namespace
}  // namespace updater::engine
