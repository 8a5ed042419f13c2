// FlashROM page order, NVM programming and verification, security register,
// SILSIG and the authentication of encrypted array data.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "program_rig.h"

namespace program_test {
namespace {

using updater::tools::DatBuilder;

// The range from .. from + n must lie inside v, since nothing checks it; the casts give the
// iterator arithmetic a signed offset.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, std::size_t from, std::size_t n) {
  return {v.begin() + long(from), v.begin() + long(from + n)};
}

// Counts the progress dots the engine printed. Only an event that is exactly one printed "."
// matches, so headings and printl events are left out.
std::size_t dots(const updater::testing::RecordingHost& host) {
  std::size_t n = 0;
  for (const auto& e : host.events) n += e == "print:.";
  return n;
}

// ---- FlashROM ------------------------------------------------------------------------

TEST(FlashRom, EmptyMaskPrintsTheHeadingOnly) {
  ProgramRig rig;
  // Block 7 is the page mask and block 8 the page data. Data is supplied although the mask is
  // zero, which shows that the mask alone decides whether a page is handled.
  rig.load(DatBuilder().set_support_flag(1).set_block(7, {0x00}).set_block(8, counting_bytes(32)));

  rig.engine.from_program();
  rig.engine.from_verify();
  rig.engine.from_program_enc();

  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.host.text(), "\r\nProgramming FlashROM...\n\r\nVerifying FlashROM...\n\r\nProgramming FlashROM...");
  // Neither the page number register nor any of the data registers may be touched when no page is
  // selected.
  for (const uint8_t op : std::initializer_list<uint8_t>{0x9F, 0x9B, 0x9C, 0xA5, 0xA6})
    EXPECT_EQ(rig.count(op), 0u) << int(op);
}

TEST(FlashRom, PlainPagesGoHighestFirst) {
  ProgramRig rig;
  const auto data = counting_bytes(32, 0x10);
  // Mask 0x81 has bits 7 and 0 set, so two pages of 16 bytes use up the 32 bytes. The data carries
  // no page numbers: the first 16 bytes belong to the highest selected page.
  rig.load(DatBuilder().set_support_flag(1).set_block(7, {0x81}).set_block(8, data));

  rig.engine.from_program();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  ASSERT_EQ(rig.reg(0x9F).updates.size(), 2u);
  EXPECT_EQ(rig.reg(0x9F).update_value(0), 7u);
  EXPECT_EQ(rig.reg(0x9F).update_value(1), 0u);
  ASSERT_EQ(rig.reg(0x9B).updates.size(), 2u);
  EXPECT_EQ(rig.reg(0x9B).updates[0], slice(data, 0, 16));   // page 7
  EXPECT_EQ(rig.reg(0x9B).updates[1], slice(data, 16, 16));  // page 0
}

TEST(FlashRom, EncryptedPagesGoLowestFirstWithoutPageNumbers) {
  ProgramRig rig;
  const auto data = counting_bytes(64, 0x20);
  // An encrypted page takes 32 bytes, one half through 0xA5 and the other through 0xA6, so the two
  // pages of mask 0x81 need 64 bytes here against 32 for plain ones.
  rig.load(DatBuilder().set_support_flag(1).set_support_flag(11).set_block(7, {0x81}).set_block(8, data));

  rig.engine.from_program_enc();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.count(0x9F), 0u);
  EXPECT_EQ(rig.count(0xDD), 2u);  // a fresh AES start for each page
  ASSERT_EQ(rig.reg(0xA5).updates.size(), 2u);
  ASSERT_EQ(rig.reg(0xA6).updates.size(), 2u);
  EXPECT_EQ(rig.reg(0xA5).updates[0], slice(data, 0, 16));  // page 0, first half
  EXPECT_EQ(rig.reg(0xA6).updates[0], slice(data, 16, 16));
  EXPECT_EQ(rig.reg(0xA5).updates[1], slice(data, 32, 16));  // page 7
  EXPECT_EQ(rig.reg(0xA6).updates[1], slice(data, 48, 16));
}

TEST(FlashRom, VerifyNeedsBothResultBits) {
  struct Case {
    uint8_t result;
    uint8_t error;
  };
  // Only the low two bits count and both must be set: 0xFF passes because 0xFF & 0x03 is 0x03,
  // while 0x01 and 0x02 each lack one bit and give error 20.
  for (const Case c : {Case{0x03, 0}, Case{0xFF, 0}, Case{0x01, 20}, Case{0x02, 20}, Case{0x00, 20}}) {
    ProgramRig rig;
    const auto data = counting_bytes(32);
    rig.load(DatBuilder().set_support_flag(1).set_block(7, {0x81}).set_block(8, data));
    // The capture function supplies what the register answers. It refers to c, which outlives the
    // rig because both belong to the same loop pass.
    rig.reg(0x9C).capture = [&] { return std::vector<uint8_t>{c.result}; };

    rig.engine.from_verify();

    EXPECT_EQ(rig.engine.s.error_code, c.error) << int(c.result);
    EXPECT_EQ(rig.host.text(), "\r\nVerifying FlashROM...") << int(c.result);
    // The page data goes in first, page 7 before page 0.
    EXPECT_EQ(rig.reg(0x9C).updates.at(0), slice(data, 0, 16));
    EXPECT_EQ(rig.reg(0x9F).update_value(0), 7u);
  }
}

// ---- NVM ---------------------------------------------------------------------------------

std::vector<uint32_t> nvm_words(std::size_t n, uint32_t seed) {
  // The unsigned arithmetic wraps by design. The step between words is odd, so no value repeats
  // within a block, and a word stored in the wrong place shows up as a difference.
  std::vector<uint32_t> w(n);
  for (std::size_t i = 0; i < n; ++i) w[i] = seed * 0x9E3779B1u + uint32_t(i) * 0x01000193u;
  return w;
}

TEST(Nvm, ProgramsWholePagesAndTheLastPartialPageThenVerifies) {
  ProgramRig rig;
  DatBuilder dat;
  const auto words = nvm_words(250 + 32, 1);
  // Each segment is a start address, a word count and an access code. The page is the address
  // divided by 256 and holds 32 words; the words of both segments follow each other in one list,
  // so the second segment starts at word 250.
  set_nvm_block(dat, 1, {{7u << 8, 250, 5}, {40u << 8, 32, 2}}, words);
  dat.set_support_flag(4);
  rig.load(dat);

  rig.engine.nvm_program(1);

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.host.events.front(), "print:\r\nProgramming NVM block ");
  EXPECT_EQ(rig.host.events.at(1), "printl:1");
  EXPECT_EQ(dots(rig.host), 2u);  // words 100 and 200
  // 250 words: seven whole pages and a last one of 26 words; then one page.
  std::vector<uint8_t> access(8, 5 << 2);
  // One access byte is recorded for each programmed page, with the code from bit 2 up: eight bytes
  // of 5 << 2 for the first segment, then a ninth for the second.
  access.push_back(2 << 2);
  EXPECT_EQ(rig.nvm_access, access);
  // The simulated memory is indexed by page * 32 + word, so the first segment covers 224 to 473,
  // which is page 7 up to word 25 of page 14.
  for (std::size_t i = 0; i < 250; ++i) ASSERT_EQ(rig.nvm.at(7 * 32 + uint32_t(i)), words[i]) << i;
  for (std::size_t i = 0; i < 32; ++i) ASSERT_EQ(rig.nvm.at(40 * 32 + uint32_t(i)), words[250 + i]) << i;

  // Dots from programming would otherwise be counted with those of the verification.
  rig.host.events.clear();
  rig.engine.nvm_verify(1);

  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(dots(rig.host), 3u + 1u);  // words 0, 100, 200 of the first segment, 0 of the second
}

TEST(Nvm, OneFullPageGetsExactlyOneProgramStep) {
  ProgramRig rig;
  DatBuilder dat;
  set_nvm_block(dat, 0, {{3u << 8, 32, 7}}, nvm_words(32, 2));
  rig.load(dat.set_support_flag(3));

  rig.engine.nvm_program(0);

  ASSERT_EQ(rig.engine.s.error_code, 0);
  // A segment that ends exactly on a page boundary must not get a second step for an empty last
  // page.
  EXPECT_EQ(rig.count(0xBA), 1u);
  EXPECT_EQ(rig.nvm_access, std::vector<uint8_t>{7 << 2});
  EXPECT_EQ(dots(rig.host), 0u);
}

TEST(Nvm, VerifyReadsFromTheStartOfThePageWhateverTheSegmentOffset) {
  ProgramRig rig;
  DatBuilder dat;
  const auto words = nvm_words(34, 3);
  // The start address 0x940 points 0x40 bytes into page 9, yet the memory below is filled from
  // word 0 of that page. The verification can therefore only pass if it ignores the offset.
  set_nvm_block(dat, 0, {{(9u << 8) | 0x40, 34, 0}}, words);
  rig.load(dat.set_support_flag(3));
  for (std::size_t i = 0; i < words.size(); ++i) rig.nvm[9 * 32 + uint32_t(i)] = words[i];

  rig.engine.nvm_verify(0);

  EXPECT_EQ(rig.engine.s.error_code, 0);
  const StandInRegister& address = rig.reg(0xB8);
  const auto first = address.update_value(0);
  // The address field starts at bit 13 of the register value and holds 9 << 8, without the 0x40 of
  // the segment.
  EXPECT_EQ(first, (uint64_t{1} << 12) | (uint64_t{9u << 8} << 13));
  // Word 33 lives on the next page at word 1.
  bool seen = false;
  // Word 33 gives page 9 + 33 / 32 = 10 and word 33 % 32 = 1, which is byte address 0xA04. All
  // updates are searched, so the test does not depend on how many accesses come before it.
  for (std::size_t i = 0; i < address.updates.size(); ++i)
    seen |= address.update_value(i) == ((uint64_t{1} << 12) | (uint64_t{(10u << 8) | (1u << 2)} << 13));
  EXPECT_TRUE(seen);
}

TEST(Nvm, VerifyMismatchIsError7WithoutText) {
  ProgramRig rig;
  DatBuilder dat;
  set_nvm_block(dat, 2, {{0, 2, 0}}, {0x12345678, 0x9ABCDEF0});
  rig.load(dat.set_support_flag(5));
  rig.nvm[0] = 0x12345678;
  // Only the lowest bit of the second word differs from the DAT, so the first word passes and the
  // single dot printed for word 0 still appears in the text.
  rig.nvm[1] = 0x9ABCDEF1;

  rig.engine.nvm_verify(2);

  EXPECT_EQ(rig.engine.s.error_code, 7);
  EXPECT_EQ(rig.host.text(), "\r\nVerifying NVM block 2\n.");
}

TEST(Nvm, BusyAddressRegisterIsError7) {
  ProgramRig rig;
  DatBuilder dat;
  set_nvm_block(dat, 0, {{0, 32, 0}}, nvm_words(32, 4));
  rig.load(dat.set_support_flag(3));
  // The busy answer is bit 1 of the fifth byte, which is bit 33 of the register. Programming must
  // give up on it before 0xB9 is used, with the same error code as a verify mismatch.
  rig.reg(0xB8).capture = [] { return std::vector<uint8_t>{0, 0, 0, 0, 0x02}; };

  rig.engine.nvm_program(0);

  EXPECT_EQ(rig.engine.s.error_code, 7);
  EXPECT_EQ(rig.count(0xB9), 0u);
}

TEST(Nvm, EncryptedPagesStreamSixteenUnitsAndACompletion) {
  struct Case {
    uint32_t words;
    std::size_t pages;
  };
  // Only whole pages of 32 words are programmed: 20 words give none, and 70 words give 70 / 32 =
  // 2, with the remaining 6 words not sent.
  for (const Case c : {Case{20, 0}, Case{64, 2}, Case{70, 2}}) {
    ProgramRig rig;
    DatBuilder dat;
    set_nvm_block(dat, 0, {{0, c.words, 0}}, {});
    // Each page takes 256 bytes of block 12, sent as 16 units of 16 bytes through 0x0C, and 16
    // bytes of block 13 for the completion through 0x0D.
    dat.set_block(12, counting_bytes(c.pages * 256, 1)).set_block(13, counting_bytes(c.pages * 16, 9));
    rig.load(dat.set_support_flag(3).set_support_flag(12));

    rig.engine.nvm_program_enc(0);

    ASSERT_EQ(rig.engine.s.error_code, 0) << c.words;
    EXPECT_EQ(rig.reg(0x0C).updates.size(), 16 * c.pages) << c.words;
    EXPECT_EQ(rig.reg(0x0D).updates.size(), c.pages) << c.words;
    // With no pages there is no last update to look at, and pages - 1 would wrap around.
    if (c.pages) {
      EXPECT_EQ(rig.reg(0x0D).updates.back(), slice(*dat.block(13), (c.pages - 1) * 16, 16));
    }
  }
}

TEST(Nvm, EncryptedStatusBit4IsError41) {
  for (const uint8_t failing : std::initializer_list<uint8_t>{0x0C, 0x0D}) {
    ProgramRig rig;
    DatBuilder dat;
    set_nvm_block(dat, 0, {{0, 32, 0}}, {});
    dat.set_block(12, counting_bytes(256)).set_block(13, counting_bytes(16));
    rig.load(dat.set_support_flag(3).set_support_flag(12));
    rig.reg(failing).capture = [] { return std::vector<uint8_t>{0x10}; };

    rig.engine.nvm_program_enc(0);

    EXPECT_EQ(rig.engine.s.error_code, 41) << int(failing);
    // The status is checked after each unit, so a failure at 0x0C stops after the first one; a
    // failure at 0x0D can only show once all 16 units are in.
    EXPECT_EQ(rig.reg(0x0C).updates.size(), failing == 0x0C ? 1u : 16u) << int(failing);
  }
}

// ---- security ----------------------------------------------------------------------------

DatBuilder security_dat(bool aes_key) {
  // Builds a DAT with SILSIG 0x12345678, low byte first, in block 3 and the lock in block 32. The
  // 16-byte blocks start at different values, so a test can tell which block reached a register.
  // Flag 9 decides whether the AES key in block 30 is written to 0x91.
  DatBuilder dat;
  dat.set_support_flag(8).set_support_flag(9, aes_key);
  dat.set_block(3, {0x78, 0x56, 0x34, 0x12})
      .set_block(29, counting_bytes(16, 0x40))
      .set_block(30, counting_bytes(16, 0x80))
      .set_block(31, counting_bytes(16, 0xC0))
      .set_block(32, {0xA5, 0xF7, 0x3C});
  return dat;
}

TEST(Security, RejectedPassKeyStopsBeforeTheSecurityRegister) {
  // 0x03 is rejected although its bit 0 is set, so testing that bit alone would not be enough to
  // accept the key.
  for (const uint8_t answer : std::initializer_list<uint8_t>{0x00, 0x02, 0x03}) {
    ProgramRig rig;
    rig.load(security_dat(true));
    rig.reg(0x92).capture = [=] { return std::vector<uint8_t>{answer}; };
    // An earlier match must not stand in for the key just written.
    rig.engine.s.security_flags |= Engine::kPassKeyMatched;

    rig.engine.security_program();

    EXPECT_EQ(rig.engine.s.error_code, 35) << int(answer);
    EXPECT_EQ(rig.reg(0x8B).updates.at(0), counting_bytes(16, 0x40));
    EXPECT_EQ(rig.reg(0x91).updates.at(0), counting_bytes(16, 0x80));
    EXPECT_EQ(rig.count(0xA3), 0u);
    EXPECT_EQ(rig.host.text(), "\r\nProgramming Security...");
  }
}

TEST(Security, FamilyARegisterHoldsLockAndSilsig) {
  ProgramRig rig;
  rig.load(security_dat(false));

  rig.engine.security_program();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.count(0x91), 0u);
  // Lock 0xF7A5: bits 0-7 with bit 3 set, bits 8 and 9; SILSIG 0x12345678 from bit 12.
  const uint64_t expected = 0xADull | (0x3ull << 8) | (uint64_t{0x12345678} << 12);
  // Lock byte 0xA5 becomes 0xAD with bit 3 added, and of 0xF7 only the low two bits remain, giving
  // 0x3AD below the SILSIG. The third lock byte, 0x3C, has no place in this register.
  EXPECT_EQ(rig.reg(0xA3).update_value(0), expected);
}

TEST(Security, FamilyBRegisterHoldsLockAndSilsig) {
  ProgramRig rig(4, 1, true);
  rig.load(security_dat(false));

  rig.engine.security_program();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  // Here all three lock bytes go in whole, followed by the four SILSIG bytes, low byte first.
  EXPECT_EQ(rig.reg(0xA3).updates.at(0), (std::vector<uint8_t>{0xA5, 0xF7, 0x3C, 0x78, 0x56, 0x34, 0x12}));
}

TEST(Security, ReadBackDifferenceIsError16) {
  ProgramRig rig(4, 1, true);
  rig.load(security_dat(false));
  // Only the last byte differs, 0x13 for 0x12, so the comparison has to reach the end of the
  // SILSIG and not stop after the lock.
  rig.reg(0xA4).capture = [] { return std::vector<uint8_t>{0xA5, 0xF7, 0x3C, 0x78, 0x56, 0x34, 0x13}; };

  rig.engine.security_program();

  EXPECT_EQ(rig.engine.s.error_code, 16);
}

TEST(Security, AesKeyCheckFailureIsError31) {
  ProgramRig rig;
  rig.load(security_dat(true));
  rig.reg(0x0A).capture = [] { return std::vector<uint8_t>(16, 0); };

  rig.engine.security_program();

  EXPECT_EQ(rig.engine.s.error_code, 31);
  // The AES key is checked before the pass key, so a failure there must end the job before 0x92 is
  // used.
  EXPECT_EQ(rig.count(0x92), 0u);
}

TEST(Silsig, ZeroSilsigDoesNothing) {
  ProgramRig rig;
  rig.load(DatBuilder().set_block(3, {0, 0, 0, 0}));
  // Drops whatever was recorded during setup, so that the check for no instructions covers
  // silsig_program alone.
  rig.instructions.clear();

  rig.engine.silsig_program();

  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_TRUE(rig.host.events.empty());
  EXPECT_TRUE(rig.instructions.empty());
}

TEST(Silsig, WritesTheCurrentSettingsBackWithTheNewSilsig) {
  ProgramRig rig;
  rig.load(DatBuilder().set_block(3, {0x78, 0x56, 0x34, 0x12}));
  // The current settings sit from bit 12 of the flags: 0x00ABC000 >> 12 is 0xABC, which must come
  // back unchanged as the low 12 bits of the register, below the new SILSIG.
  rig.engine.s.security_flags = 0x00ABC000 | Engine::kPassKeyMatched;

  rig.engine.silsig_program();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.host.text(), "\r\nProgramming SILSIG...");
  EXPECT_EQ(rig.reg(0xA3).update_value(0), 0xABCull | (uint64_t{0x12345678} << 12));

  ProgramRig failing;
  failing.load(DatBuilder().set_block(3, {1, 0, 0, 0}));
  // The device stays busy after the register write, which ends in the same error 16 as a read-back
  // difference.
  failing.busy_after = 0xA3;
  failing.engine.silsig_program();
  EXPECT_EQ(failing.engine.s.error_code, 16);
}

// ---- authentication ------------------------------------------------------------------------

TEST(Authentication, ChecksEveryRowAndOnceMore) {
  ProgramRig rig(250, 1);
  rig.load(DatBuilder().set_support_flag(0).set_support_flag(10).set_block(5, counting_bytes(250 * 32)));

  rig.engine.data_authenticate();

  ASSERT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Performing Data Authentication..."});
  EXPECT_EQ(rig.status_reads, 251u);
  EXPECT_EQ(rig.count(0x87), 1u);  // the first row only
  EXPECT_EQ(rig.count(0xA9), 0u);
  // Progress is reported when 200 and 100 rows are left and at the end: 50 * 100 / 250 = 20, 150 *
  // 100 / 250 = 60, then 100.
  EXPECT_EQ(rig.host.progress, (std::vector<int32_t>{(250 - 200) * 100 / 250, (250 - 100) * 100 / 250, 100}));
}

TEST(Authentication, FailedRowIsError18) {
  ProgramRig rig(3, 1);
  rig.load(DatBuilder().set_support_flag(0).set_support_flag(10).set_block(5, counting_bytes(3 * 32)));
  rig.busy_after = 0xDF;
  rig.status_value = 0x08;

  rig.engine.data_authenticate();

  EXPECT_EQ(rig.engine.s.error_code, 18);
  EXPECT_EQ(rig.host.text(), "\r\nFailed to authenticate the encrypted data.\r\n");
  // A row of 32 bytes takes two loads of 0xDF, so going through all three rows would have made
  // six.
  EXPECT_EQ(rig.reg(0xDF).updates.size(), 2u);  // stopped after the first row
}

}  // namespace
}  // namespace program_test
