// Identification against the DAT file, the security register read, and the
// device information actions.

#include <gtest/gtest.h>

#include <functional>

#include "engine_rig.h"

namespace engine_test {
namespace {

using updater::tools::DatBuilder;

// The identification table as the device data sheet gives it.
struct KnownPart {
  // An IDCODE belongs to an entry when its bits under mask equal value; the bits outside, always
  // including the revision in bits 28 to 31, are free.
  uint32_t mask, value;
  uint8_t family;
  uint32_t rows;
  uint8_t blocks;
  uint32_t bsr;
};
constexpr uint8_t A = updater::engine::kFamilyA;
constexpr uint8_t B = updater::engine::kFamilyB;
const KnownPart kKnownParts[] = {
    {0x03FFFFFF, 0x023261CF, A, 3444, 6, 1056},  {0x03FFFFFF, 0x0253A1CF, A, 5644, 10, 1740},
    {0x03FFFFFF, 0x0274E1CF, A, 7844, 14, 2424}, {0x07FFFFFF, 0x049011CF, A, 625, 2, 288},
    {0x06FFFFFF, 0x029121CF, A, 1244, 2, 372},   {0x06FFFFFF, 0x02A121CF, A, 1244, 4, 564},
    {0x06FFFFFF, 0x02A141CF, A, 2300, 4, 708},   {0x06FFFFFF, 0x02B141CF, A, 2300, 6, 900},
    {0x06FFFFFF, 0x02B261CF, A, 3444, 6, 1056},  {0x06FFFFFF, 0x02C281CF, A, 4500, 8, 1392},
    {0x0FFFFFFF, 0x0E1011CF, A, 625, 2, 288},    {0x0EFFFFFF, 0x0E1121CF, A, 1244, 2, 372},
    {0x0EFFFFFF, 0x0E2121CF, A, 1244, 4, 564},   {0x0BFFFFFF, 0x031921CF, B, 1244, 3, 468},
    {0x0FFFFFFF, 0x032141CF, B, 2300, 4, 708},   {0x0FFFFFFF, 0x033261CF, B, 3444, 6, 1056},
    {0x0FFFFFFF, 0x0353A1CF, B, 5644, 10, 1740},
};

TEST(Identification, EveryPartIsKnownWhateverItsUnmaskedBits) {
  for (const KnownPart& part : kKnownParts) {
    SCOPED_TRACE(::testing::Message() << std::hex << part.value);
    // For value 0x029121CF under mask 0x06FFFFFF the device reads 0xFB9121CF and the file says
    // 0x529121CF. The two differ in ignored bits, so comparing them directly with each other, or
    // either of them with value, would fail.
    const uint32_t device_id = part.value | ~part.mask;              // every ignored bit set
    const uint32_t dat_id = part.value | (~part.mask & 0x50000000);  // a different ignored pattern
    EngineRig rig(device_id);
    rig.identify(DatBuilder().set_idcode(dat_id));

    EXPECT_EQ(rig.engine.s.error_code, 0);
    EXPECT_EQ(rig.engine.s.device_idcode, part.value);
    EXPECT_EQ(rig.engine.s.device_revision, device_id >> 28);
    EXPECT_EQ(rig.engine.s.family_flags, part.family);
    EXPECT_EQ(rig.engine.s.row_count, part.rows);
    EXPECT_EQ(rig.engine.s.block_count, part.blocks);
    EXPECT_EQ(rig.engine.s.bsr_length, part.bsr);
  }
}

struct IdCase {
  const char* name;
  uint32_t device_id, dat_id;
  uint8_t error;
  uint32_t device_idcode;
  uint8_t revision;
};

// Two valid IDCODEs of different parts still give error 6. In the first case 0x1B9121CF under mask
// 0x06FFFFFF is 0x029121CF, which leaves bits 24, 27 and 28 out of the comparison. The mismatches
// pair the first entry with a later one in both directions, so neither the table order nor the
// side that matches first can decide the result.
TEST(Identification, BothIdcodesMustMatchTheSameEntry) {
  const IdCase cases[] = {
      {"bits 24, 27 and the revision lie outside the mask", 0x1B9121CF, 0x029121CF, 0, 0x029121CF, 1},
      {"device of the first entry, file of a later one", 0x023261CF, 0x033261CF, 6, 0, 0},
      {"file of the first entry, device of a later one", 0x033261CF, 0x023261CF, 6, 0, 0},
      {"file differs in a masked bit", 0x029121CF, 0x029121CE, 6, 0, 0},
      {"nothing on the chain", 0, 0x029121CF, 6, 0, 0},
      {"last entry after all others fail", 0x4353A1CF, 0x0353A1CF, 0, 0x0353A1CF, 4},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRig rig(c.device_id);
    rig.identify(DatBuilder().set_idcode(c.dat_id));
    EXPECT_EQ(rig.engine.s.error_code, c.error);
    // The revision is bits 28 to 31, so 0x4353A1CF gives 4. The refused devices here have revision
    // 0, so for them this only says that no other value is stored.
    EXPECT_EQ(rig.engine.s.device_revision, c.device_id >> 28);
    if (c.error == 0) {
      EXPECT_EQ(rig.engine.s.device_idcode, c.device_idcode);
      EXPECT_EQ(rig.engine.s.device_revision, c.revision);
    } else {
      EXPECT_EQ(rig.engine.s.family_flags, 0);
    }
  }
}

// The revision can matter as well as the part: 0x133261CF has no key check while 0x233261CF has
// one. Row select needs the exact part: 0x0253A1CF and 0x0353A1CF differ only in bit 24, yet just
// the first is a row select device.
TEST(DeviceGroups, KeyCheckAndRowSelectDevices) {
  struct Case {
    uint32_t device_id;
    bool key_check, row_select;
  } cases[] = {
      {0x023261CF, true, false},  {0x0253A1CF, true, true},   {0x0274E1CF, true, false},
      {0x133261CF, false, false},  // revision 1 of this part has no key check
      {0x233261CF, true, false},  {0x0353A1CF, true, false},  {kPlainFamilyA, false, false},
      {kPlainFamilyB, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.device_id);
    EngineRig rig(c.device_id);
    rig.identify();
    ASSERT_EQ(rig.engine.s.error_code, 0);
    EXPECT_EQ(rig.engine.is_key_check_device(), c.key_check);
    EXPECT_EQ(rig.engine.is_row_select_device(), c.row_select);
  }
}

// Family A takes the low 12 bits of the register: bytes 0xBC, 0xFA give 0xFABC, of which 0xABC
// moves up 12 places to 0x00ABC000. Family B takes three bytes, low byte first, as 0x563412. In
// both, the top byte of flags_before survives and the low 24 bits are replaced, not ORed, so the
// ones already there disappear.
TEST(ReadSecurity, MapsTheRegisterIntoTheSettingBitsAndKeepsRunFlags) {
  struct Case {
    uint32_t device_id;
    std::vector<uint8_t> reg;
    uint32_t flags_before, flags_after;
  } cases[] = {
      // Family A: the 12 user lock bits land in bits 12 to 23.
      {kPlainFamilyA, {0xBC, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF}, 0x03000FFF, 0x03ABC000},
      // Family B: the 24 user lock bits as they are.
      {kPlainFamilyB, {0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF, 0xFF}, 0x0C00FFFF, 0x0C563412},
  };
  for (const Case& c : cases) {
    EngineRig rig(c.device_id);
    rig.identify();
    rig.fpga.security.capture_bytes = c.reg;
    rig.engine.s.security_flags = c.flags_before;
    rig.engine.read_security();
    EXPECT_EQ(rig.engine.s.security_flags, c.flags_after);
    EXPECT_EQ(rig.fpga.instructions, std::vector<uint8_t>{0xA4});
    EXPECT_EQ(rig.host.statuses, std::vector<std::string>{"Reading Security..."});
  }
}

// The text shows the whole IDCODE with revision and ignored bits, whereas s.device_idcode holds
// 0x029121CF after this identification, so the action must read the device again rather than print
// the stored value.
TEST(ReadIdcode, PrintsTheIdcodeReadNow) {
  EngineRig rig(0x1B9121CF);
  rig.identify(DatBuilder().set_idcode(0x029121CF));
  rig.engine.do_read_idcode();
  EXPECT_EQ(rig.text(), "\r\nIDCODE: 1B9121CF");
}

// The four bytes form 0x0DADBEEF, low byte first, and the leading zero is not printed, so the text
// has seven digits.
TEST(ReadUsercode, PrintsTheUsercodeAsExpectedSilsig) {
  EngineRig rig;
  rig.identify();
  rig.fpga.usercode.capture_bytes = {0xEF, 0xBE, 0xAD, 0x0D};
  rig.engine.do_read_usercode();
  EXPECT_EQ(rig.text(), "\r\nExpected SILSIG: DADBEEF");
  EXPECT_EQ(rig.fpga.instructions, std::vector<uint8_t>{0x0E});
}

// True when every piece occurs in `text`, in this order.
::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = text.find(piece, at);
    if (found == std::string::npos) return ::testing::AssertionFailure() << "missing \"" << piece << "\" in\n" << text;
    // Searching on from the end of the match forces a repeated piece, such as kRule, to occur
    // again for each mention. Other text between the pieces is allowed.
    at = found + piece.size();
  }
  return ::testing::AssertionSuccess();
}

const char* const kRule = "\r\n==================================================";

TEST(DeviceInfo, ReportsUserInformationFlashRomFsnAndSecurity) {
  EngineRig rig(kPlainFamilyB);
  rig.identify(DatBuilder().set_support_flag(8));  // security data unlocks the FlashROM
  std::vector<uint8_t> urow(16, 0);
  // The count is 3 from the top bits of byte 12 plus 5 * 4 from byte 13, which makes 23.
  urow[12] = 0xC0;  // cycle count bits 0 and 1
  urow[13] = 0x05;  // cycle count bits 2 to 9
  rig.fpga.urow.capture_bytes = urow;
  // Bit 16, the FlashROM read protection, is among these, so the pages appear only because support
  // flag 8 is set.
  rig.engine.s.security_flags = 0x173F3F;  // every setting shown in the report
  rig.engine.do_device_info();

  EXPECT_TRUE(InOrder(rig.text(), {"\r\nExpected SILSIG: ", "\r\nUser information: ", "\r\nCYCLE COUNT: 23",
                                   "\r\nCHECKSUM = ", "\r\nDesign Name = ", kRule, "\r\n\r\nFlashROM Information: ",
                                   kRule, "\r\nFSN: ", "\r\nSecurity Setting : ",
                                   "\r\nFlashROM Write/Erase protected by pass key.",
                                   "\r\nFlashROM Read protected by pass key.",
                                   "\r\nArray Write/Erase protected by pass key.",
                                   "\r\nArray Verify protected by pass key.",
                                   "\r\nEncrypted FlashROM Programming Enabled.",
                                   "\r\nEncrypted FPGA Array Programming Enabled.",
                                   "\r\nNVM block 0 Write protected by pass key.",
                                   "\r\nNVM block 0 Read protected by pass key.",
                                   "\r\nNVM block 1 Write protected by pass key.",
                                   "\r\nNVM block 1 Read protected by pass key.",
                                   "\r\nEncrypted NVM block 0 Programming Enabled.",
                                   "\r\nEncrypted NVM block 1 Programming Enabled.", kRule}));
  // Pages 7 down to 0 are addressed one by one.
  std::vector<std::vector<uint8_t>> pages;
  for (int page = 7; page >= 0; --page) pages.push_back({static_cast<uint8_t>(page)});
  EXPECT_EQ(rig.fpga.from_address.updates, pages);
}

TEST(DeviceInfo, NvmSettingsAreShownOnlyForFamilyB) {
  for (uint32_t device : {kPlainFamilyA, kPlainFamilyB}) {
    EngineRig rig(device);
    rig.identify();
    rig.engine.s.security_flags = 0x00003F;  // NVM bits only
    rig.engine.do_device_info();
    const bool shown = rig.text().find("NVM block") != std::string::npos;
    EXPECT_EQ(shown, device == kPlainFamilyB);
    EXPECT_TRUE(InOrder(rig.text(), {"\r\nFSN: ", "\r\nSecurity Setting : ", kRule}));
  }
}

// Read protection hides the FlashROM section unless the file has support flag 8. The FSN and the
// security settings are reported either way.
TEST(DeviceInfo, ReadProtectedFlashRomIsShownOnlyWithSecurityData) {
  struct Case {
    bool read_protected, security_data, pages_shown;
  } cases[] = {{false, false, true}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    EngineRig rig;
    DatBuilder dat;
    dat.set_support_flag(8, c.security_data);
    rig.identify(dat);
    rig.engine.s.security_flags = c.read_protected ? 1u << 16 : 0;
    rig.engine.do_device_info();
    const bool listed = rig.text().find("FlashROM Information") != std::string::npos;
    EXPECT_EQ(listed, c.pages_shown);
    // Eight page addresses or none: a hidden FlashROM is not read at all, rather than read and
    // left out of the report.
    EXPECT_EQ(rig.fpga.from_address.updates.size(), c.pages_shown ? 8u : 0u);
    EXPECT_TRUE(InOrder(rig.text(), {"\r\nFSN: ", "\r\nSecurity Setting : "}));
  }
}

// A family A board whose UROW, user lock and file all agree.
struct VerifyInfoSetup {
  std::vector<uint8_t> name = {'t', 'o', 'p', '_', 'l', 'v', 'l', '_', '1'};
  std::vector<uint8_t> checksum = {0x34, 0x12};
  std::vector<uint8_t> lock = {0xB4, 0x0A};  // in the file; bit 15 comes on top
  // Member initialisers run in declaration order, so the device's copies must stay below the file
  // values they start from.
  std::vector<uint8_t> device_name = name;
  std::vector<uint8_t> device_checksum = checksum;
  // The file's lock bytes form 0xAB4, which family A keeps 12 bits up as 0xAB4000; with bit 15
  // (0x8000) added that is 0xABC000. The OR here only spells out the bit, which the first constant
  // already holds.
  uint32_t device_lock = 0xABC000 | 0x8000;
  uint8_t device_cycle_bits = 0;  // top bits of UROW byte 12
};

// Each failing case spoils one value of a matching setup. A lock difference gives 42, a name or
// checksum difference 43. Without bit 15 the device holds 0xAB4000, exactly the file's lock bits,
// and must still fail, because the engine expects that bit on top.
TEST(VerifyDeviceInfo, ComparesLockChecksumAndDesignName) {
  struct Case {
    const char* name;
    std::function<void(VerifyInfoSetup&)> change;
    uint8_t error;
    const char* text;
  } cases[] = {
      {"all agree", [](VerifyInfoSetup&) {}, 0, ""},
      {"cycle count bits in byte 12 are ignored", [](VerifyInfoSetup& v) { v.device_cycle_bits = 0xC0; }, 0, ""},
      {"lock differs", [](VerifyInfoSetup& v) { v.device_lock ^= 0x1000; }, 42, "\r\nUser LOCK Setting Error..."},
      {"lock without bit 15", [](VerifyInfoSetup& v) { v.device_lock &= ~0x8000u; }, 42,
       "\r\nUser LOCK Setting Error..."},
      {"checksum differs", [](VerifyInfoSetup& v) { v.device_checksum[1] = 0x13; }, 43, "\r\nUROW Setting Error..."},
      {"first name byte differs", [](VerifyInfoSetup& v) { v.device_name[0] = 'T'; }, 43, "\r\nUROW Setting Error..."},
      {"file name byte 9 with bit 6 never verifies",
       [](VerifyInfoSetup& v) {
         // UROW byte 12 holds the ninth name byte in its low six bits and count bits in the top
         // two, which are dropped before the comparison. Here '1' becomes 0x71 on both sides, but
         // the device's byte is reduced to 0x31 while the file's stays 0x71.
         v.name[8] |= 0x40;
         v.device_name[8] |= 0x40;
       },
       43, "\r\nUROW Setting Error..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VerifyInfoSetup v;
    c.change(v);
    EngineRig rig;
    rig.identify(DatBuilder().set_block(1, v.name).set_block(4, v.checksum).set_block(32, v.lock));
    std::vector<uint8_t> urow(16, 0);
    // The nine name bytes go to UROW bytes 4 to 12. The count bits have to be ORed in afterwards,
    // as the copy overwrites byte 12.
    std::copy(v.device_name.begin(), v.device_name.end(), urow.begin() + 4);
    urow[12] |= v.device_cycle_bits;
    urow[14] = v.device_checksum[0];
    urow[15] = v.device_checksum[1];
    rig.fpga.urow.capture_bytes = urow;
    rig.engine.s.security_flags = v.device_lock;

    rig.engine.do_verify_device_info();
    EXPECT_EQ(rig.engine.s.error_code, c.error);
    EXPECT_EQ(rig.text(), c.text);
  }
}

TEST(VerifyDeviceInfo, FamilyBLockIsThreeBytes) {
  EngineRig rig(kPlainFamilyB);
  rig.identify(DatBuilder().set_block(32, {0x12, 0x34, 0x16}));
  rig.engine.s.security_flags = 0x16B412;  // 0x163412 with bit 15
  rig.engine.do_verify_device_info();
  EXPECT_EQ(rig.engine.s.error_code, 0);
  EXPECT_EQ(rig.fpga.instructions, (std::vector<uint8_t>{0xC0, 0xA8}));  // went on to read the UROW
}

}  // namespace
}  // namespace engine_test
