// DAT images from the design builder: header, CRC, and the size of every
// block for each kind of part, plain and encrypted; and the mkdat options.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tools/dat_design.h"
#include "tools/mkdat_args.h"

namespace {

using namespace updater::tools;

// Builds the value from the lowest byte up, so the bytes CF 11 90 04 read as 0x049011CF. at()
// throws when the offset lies outside the image, so an image that is too short fails the test.
// `bytes` may be at most 4, the width of the result.
uint32_t le(const std::vector<uint8_t>& v, std::size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = 0; i < bytes; ++i) x |= uint32_t(v.at(at + i)) << (8 * i);
  return x;
}

// Block id -> size, read back through the table as the engine finds blocks,
// each block ending where the next begins (the CRC ends the last).
std::map<uint8_t, std::size_t> block_sizes(const std::vector<uint8_t>& image) {
  // Byte 24 gives the offset of the block table, and the byte just before the table gives the
  // number of entries.
  const std::size_t table = image.at(24);
  const std::size_t count = image.at(table - 1);
  std::map<uint8_t, std::size_t> starts;
  // An entry takes 9 bytes: the block id, then its start as 4 little-endian bytes; the other four
  // are not needed here.
  for (std::size_t k = 0; k < count; ++k) starts[image.at(table + 9 * k)] = le(image, table + 9 * k + 1, 4);
  std::map<uint8_t, std::size_t> sizes;
  for (const auto& [id, start] : starts) {
    std::size_t end = image.size() - 2;
    // The blocks need not lie in id order, so the end is the nearest start above this one. With
    // starts 100, 140 and 120, the block at 100 ends at 120 and has 20 bytes.
    for (const auto& [other, other_start] : starts)
      if (other_start > start && other_start < end) end = other_start;
    sizes[id] = end - start;
  }
  return sizes;
}

// One part with the sizes its image must have, all in bytes. In each row array_bytes is a whole
// multiple of rlock_bytes, such as 625 times 2 * 26.
struct SizeCase {
  const char* name;
  uint32_t idcode;
  bool encrypted;
  std::size_t array_bytes;  // block 5
  std::size_t rlock_bytes;  // block 6
  std::size_t preload_bytes;
  std::size_t lock_bytes;   // block 32
};

// GoogleTest finds this by the type's namespace and shows the row's name; without it a failing
// case would print as raw bytes.
void PrintTo(const SizeCase& row, std::ostream* os) { *os << row.name; }

class DesignImage : public ::testing::TestWithParam<SizeCase> {};

// Switches on the array, FlashROM, NVM 2, security and the AES key in a single design, so that one
// image holds every block checked below.
TEST_P(DesignImage, HeaderCrcAndBlockSizes) {
  const SizeCase& c = GetParam();
  DesignOptions o;
  o.idcode = c.idcode;
  o.encrypted_array = c.encrypted;
  // 0x83 has three bits set (0, 1 and 7), which gives the factor 3 in the size of block 8.
  o.flashrom_mask = 0x83;
  o.encrypted_flashrom = c.encrypted;
  o.nvm[2].present = true;
  o.nvm[2].encrypted = c.encrypted;
  // Two segments with 64 + 32 = 96 words, or three units of 32 words. The sizes of blocks 20, 22
  // and 23 below follow from these numbers.
  o.nvm[2].segments = {NvmSegment{5 << 8, 64}, NvmSegment{9 << 8, 32}};
  o.security = true;
  o.program_aes_key = true;
  const auto design = make_design(o);
  // Stops the test here on a refusal, since *design below needs a value.
  ASSERT_TRUE(design) << design.cause();
  const std::vector<uint8_t> image = build_dat(*design);

  EXPECT_EQ(le(image, 25, 4), image.size());
  EXPECT_EQ(le(image, 31, 4), c.idcode);
  // The CRC covers everything except its own two bytes, which end the image with the low byte
  // first.
  EXPECT_EQ(le(image, image.size() - 2, 2), crc16_kermit(std::span(image.data(), image.size() - 2)));
  // Support bytes: array, FlashROM, NVM 2, security, AES key, and the
  // encrypted kinds.
  uint32_t support = 0;
  // Packs sixteen flag bytes into one number, so that a single comparison also catches a flag set
  // by mistake. Any value other than zero counts as set.
  for (int i = 0; i < 16; ++i)
    if (image[39 + i]) support |= 1u << i;
  // 0x0323 is bits 0, 1, 5, 8 and 9; encryption adds bits 10, 11 and 14, which makes 0x4F23.
  EXPECT_EQ(support, c.encrypted ? 0x4F23u : 0x0323u);

  // The lookups use at(), so a block missing from the table fails the test instead of reading as
  // size 0.
  const auto sizes = block_sizes(image);
  EXPECT_EQ(sizes.at(1), 9u);
  EXPECT_EQ(sizes.at(2), c.preload_bytes);
  EXPECT_EQ(sizes.at(3), 4u);
  EXPECT_EQ(sizes.at(4), 2u);
  EXPECT_EQ(sizes.at(5), c.array_bytes);
  EXPECT_EQ(sizes.at(6), c.rlock_bytes);
  EXPECT_EQ(sizes.at(7), 1u);
  EXPECT_EQ(sizes.at(8), c.encrypted ? 3 * 32u : 3 * 16u);
  EXPECT_EQ(sizes.at(19), 8u);                               // NVM 2 word counts
  EXPECT_EQ(sizes.at(20), 2u);                               // segment count
  // Plain data takes 4 bytes a word, 384 in all; encrypted data takes 256 bytes for each 32 words,
  // 768 in all.
  EXPECT_EQ(sizes.at(22), c.encrypted ? 3 * 256u : 96 * 4u);  // data
  // Encrypted, the block grows with the 32-word units (3 * 16 = 48 bytes); plain, it has one byte
  // for each of the two segments.
  EXPECT_EQ(sizes.at(23), c.encrypted ? 3 * 16u : 2u);       // completion units / access fields
  EXPECT_EQ(sizes.at(29), 16u);
  EXPECT_EQ(sizes.at(30), 16u);
  EXPECT_EQ(sizes.at(31), 16u);
  EXPECT_EQ(sizes.at(32), c.lock_bytes);
}

// The sizes stay written as products so their factors can be compared: small_a has 625 * 2 * 26 =
// 32500 array bytes plain and 625 * 2 * 32 = 40000 encrypted. The names become part of the test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Parts, DesignImage,
    ::testing::Values(SizeCase{"small_a_plain", 0x049011CF, false, 625 * 2 * 26, 2 * 26, 36, 2},
                      SizeCase{"small_a_encrypted", 0x049011CF, true, 625 * 2 * 32, 2 * 32, 36, 2},
                      SizeCase{"largest_plain", 0x0274E1CF, false, 7844 * 14 * 26, 14 * 26, 303, 2},
                      SizeCase{"family_b_plain", 0x031921CF, false, 1244 * 3 * 26, 3 * 26, 59, 3},
                      SizeCase{"family_b_encrypted", 0x0353A1CF, true, 5644 * 10 * 32, 10 * 32, 218, 3}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DesignBuilder, SameSeedSameImageOtherSeedOtherContent) {
  DesignOptions o;
  o.idcode = 0x049011CF;
  const auto a = make_design(o);
  const auto b = make_design(o);
  o.seed = 2;
  const auto c = make_design(o);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(build_dat(*a), build_dat(*b));
  // Compares the rows and not the images, so the difference has to be in the array content itself.
  EXPECT_NE(a->rows, c->rows);
}

TEST(DesignBuilder, RefusesWhatNoDeviceCouldTake) {
  struct Case {
    uint32_t idcode;
    NvmSegment segment;
    const char* message;
  };
  // Each case breaks one rule only: the unknown IDCODE comes with a valid segment, and the bad
  // segments with a known part, so the message shows which check refused it.
  for (const Case& c : {Case{0x12345678, NvmSegment{0, 32}, "no FPGA part has the IDCODE 0x12345678"},
                        Case{0x049011CF, NvmSegment{0, 40}, "multiple of 32"},
                        Case{0x049011CF, NvmSegment{4095 << 8, 64}, "runs past the last NVM page"}}) {
    DesignOptions o;
    o.idcode = c.idcode;
    o.nvm[0].present = true;
    o.nvm[0].segments = {c.segment};
    const auto refused = make_design(o);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.cause().find(c.message), std::string::npos) << refused.cause();
  }
}

TEST(DesignBuilder, UserLockMustFitTheFamily) {
  // The limit depends on the part: 0x3FFFFF, the largest 22-bit value, passes for 0x031921CF and
  // 0x400000 is one too many, while 0x049011CF already refuses 0x1000.
  for (const auto& [idcode, lock, ok] : {std::tuple{0x049011CFu, 0x3FFu, true}, std::tuple{0x049011CFu, 0x1000u, false},
                                         std::tuple{0x031921CFu, 0x3FFFFFu, true}, std::tuple{0x031921CFu, 0x400000u, false}}) {
    DesignOptions o;
    o.idcode = idcode;
    o.security = true;
    o.user_lock = lock;
    EXPECT_EQ(make_design(o).ok(), ok) << std::hex << idcode << " " << lock;
  }
}

TEST(Mkdat, OptionsBuildTheDesignRequest) {
  // The --nvm value reads as NVM, page, words and offset in the page: 1:12:64:8 gives 64 words at
  // (12 << 8) | 8 = 0xC08 of NVM 1. --encrypted-nvm then marks that same NVM.
  const auto parsed = parse_mkdat_args({"--device", "0x0253A1CF", "--encrypted", "--flashrom", "0x81", "--nvm",
                                        "1:12:64:8", "--encrypted-nvm", "1", "--seed", "7", "out.dat"});
  ASSERT_TRUE(parsed) << parsed.cause();
  const MkdatRequest& r = parsed.value();
  EXPECT_EQ(r.output, "out.dat");
  EXPECT_EQ(r.design.idcode, 0x0253A1CFu);
  EXPECT_TRUE(r.design.encrypted_array);
  EXPECT_EQ(r.design.flashrom_mask, 0x81);
  // Must hold before segments[0] is read.
  ASSERT_EQ(r.design.nvm[1].segments.size(), 1u);
  EXPECT_EQ(r.design.nvm[1].segments[0].address, (12u << 8) | 8u);
  EXPECT_EQ(r.design.nvm[1].segments[0].words, 64u);
  EXPECT_TRUE(r.design.nvm[1].encrypted);
  EXPECT_EQ(r.design.seed, 7u);
}

// The options that answer at once need no output file.
TEST(Mkdat, HelpAndVersionNeedNoOutputFile) {
  for (const char* option : {"-h", "--help", "--version"}) {
    const auto parsed = parse_mkdat_args({option});
    ASSERT_TRUE(parsed) << option << ": " << parsed.cause();
    const MkdatRequest& r = parsed.value();
    EXPECT_EQ(r.version, std::string(option) == "--version") << option;
    // Exactly one of the two flags is set for each option.
    EXPECT_EQ(r.help, !r.version) << option;
  }
}

// Covers values out of range, options without their value or the option they build on, and a
// missing or second output file. "--versions" shows that a longer word is not taken for --version.
TEST(Mkdat, BadCommandLinesAreRefused) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--flashrom", "0x100", "o.dat"},
           {"--nvm", "4:0:32", "o.dat"},
           {"--aes-key", "1234", "o.dat"},
           {"--encrypted-nvm", "0", "o.dat"},
           {"--program-aes-key", "o.dat"},
           {"--seed"},
           {"--encrypted"},
           {"a.dat", "b.dat"},
           {"--versions", "o.dat"}}) {
    const auto parsed = parse_mkdat_args(args);
    EXPECT_FALSE(parsed) << args[0];
    EXPECT_FALSE(parsed.cause().empty());
  }
}

}  // namespace
