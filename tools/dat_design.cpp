/*
 * Makes up an FPGA design from options and a seed, and writes it out as the blocks of a DAT image.
 * make_design checks the options first, then fills whatever they leave open from seeded byte
 * streams, so equal options give an equal design. The design holds its content in the clear;
 * dat_builder_for encodes it block by block, and sealing with a key happens there. The array may
 * be sealed under the AES key or the factory key, while FlashROM and NVM use the AES key.
 */
#include "tools/dat_design.h"

#include <algorithm>
#include <cstdio>

namespace updater::tools {

namespace {

using sim::cipher::Domain;
using sim::cipher::mix64;

// Deterministic bytes: stream `tag` of the seed.
class ByteSource {
 public:
  // Seed and tag are mixed separately and then combined, so one seed gives a different stream for
  // each tag. Drawing more from one stream does not move the others.
  ByteSource(uint64_t seed, uint64_t tag) : state_(mix64(seed) ^ mix64(tag * 0x100000001B3ull)) {}
  uint8_t next() {
    if (left_ == 0) {
      // The state is a plain counter, and mix64 turns each count into eight bytes, handed out
      // lowest first.
      word_ = mix64(state_++);
      left_ = 8;
    }
    const uint8_t b = static_cast<uint8_t>(word_);
    word_ >>= 8;
    --left_;
    return b;
  }
  void fill(uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = next();
  }
  std::vector<uint8_t> bytes(std::size_t n) {
    std::vector<uint8_t> v(n);
    fill(v.data(), n);
    return v;
  }
  // Builds the word from four bytes, first byte lowest, so the result does not depend on the
  // machine's byte order.
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w |= uint32_t{next()} << (8 * i);
    return w;
  }

 private:
  uint64_t state_;
  uint64_t word_ = 0;
  int left_ = 0;
};

// Tags that keep each kind of content in its own stream.
enum StreamTag : uint64_t { kRows = 1, kRlock, kFlashRom, kNvm, kKeys, kPreload, kMisc };

// Writes the low `bytes` bytes, lowest first, and drops the rest: 0x12345 in 2 bytes becomes 45
// 23.
void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// Packs fields of `width` bits back to back, field i at bit width * i.
std::vector<uint8_t> pack_fields(const std::vector<uint32_t>& fields, unsigned width) {
  // Rounds up to whole bytes: two fields of 22 bits take 44 bits, so 6 bytes, with the spare bits
  // left 0.
  std::vector<uint8_t> out((fields.size() * width + 7) / 8, 0);
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (unsigned b = 0; b < width; ++b)
      if ((fields[i] >> b) & 1u) {
        // Bits fill each byte from the lowest up. Field 1 of width 22 starts at bit 22, which is
        // bit 6 of byte 2.
        const std::size_t bit = i * width + b;
        out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      }
  return out;
}

// Segments are checked even for a block that is not present, while an empty segment list is
// refused for a present one only.
Status check_nvm(const NvmBlockOptions& block, int n) {
  for (const NvmSegment& s : block.segments) {
    const std::string where = "NVM block " + std::to_string(n) + " segment at page " + std::to_string(s.page());
    // 22 bits is the width add_nvm_blocks packs addresses into; a higher bit would be lost there.
    if (s.address >= (1u << 22))
      return Status::failure("NVM block " + std::to_string(n) + ": segment address does not fit 22 bits");
    // Whole pages are required because nvm_encrypted_blocks seals page by page and reads 32 words
    // for each.
    if (s.words == 0 || s.words % sim::kNvmPageWords != 0)
      return Status::failure(where + ": the word count must be a non-zero multiple of 32");
    // A segment may end exactly at the last page, since page plus page count is one past its end.
    if (s.page() + s.words / sim::kNvmPageWords > sim::kNvmPages)
      return Status::failure(where + ": runs past the last NVM page");
  }
  if (block.present && block.segments.empty())
    return Status::failure("NVM block " + std::to_string(n) + " has no segment");
  return {};
}

// Cuts a row into one payload per array block and seals each under its own unit number, counting
// up from `first_unit`. The row must hold `block_count` payloads, as the spans are taken without a
// check.
std::vector<uint8_t> row_units(const Design& d, const std::vector<uint8_t>& row, uint32_t first_unit) {
  std::vector<uint8_t> out;
  for (uint32_t b = 0; b < d.part.block_count; ++b) {
    const std::span<const uint8_t> payload(row.data() + b * sim::cipher::kArrayPayloadBytes,
                                           sim::cipher::kArrayPayloadBytes);
    append(out, sim::cipher::seal(d.array_key(), Domain::Array, first_unit + b, payload, sim::cipher::kArrayUnitBytes));
  }
  return out;
}

// Dual-key plain content is sealed too, but array_key() then gives the factory key and not the AES
// key.
bool array_sealed(const Design& d) { return d.options.encrypted_array || d.options.dual_key_plain; }

std::vector<uint8_t> array_block(const Design& d) {
  std::vector<uint8_t> out;
  const uint32_t rows = d.part.row_count;
  for (uint32_t i = 0; i < rows; ++i) {
    // Rows go out last first, while unit numbers follow the order of writing. With 3 rows, rows[2]
    // is written first and takes the units from 0.
    const std::vector<uint8_t>& row = d.rows[rows - 1 - i];
    if (array_sealed(d))
      append(out, row_units(d, row, i * d.part.block_count));
    else
      append(out, row);
  }
  return out;
}

std::vector<uint8_t> rlock_block(const Design& d) {
  if (!array_sealed(d)) return d.rlock;
  // Unit numbers go on where the array stopped: with 10 rows of 4 blocks the array uses 0 to 39
  // and the RLOCK row starts at 40.
  return row_units(d, d.rlock, d.part.row_count * d.part.block_count);
}

std::vector<uint8_t> flashrom_block(const Design& d) {
  std::vector<uint8_t> out;
  if (d.options.encrypted_flashrom) {
    // Sealed pages go lowest first and carry their page number as the last payload byte. They
    // share unit number 0, so that byte is what tells them apart.
    for (uint8_t p = 0; p < 8; ++p) {
      if (!((d.page_mask >> p) & 1u)) continue;
      std::vector<uint8_t> payload(d.flashrom[p].begin(), d.flashrom[p].end());
      payload.push_back(p);
      append(out, sim::cipher::seal(d.aes_key, Domain::FlashRom, 0, payload, sim::cipher::kFlashRomUnitBytes));
    }
  } else {
    // Plain pages go highest first, the reverse of the sealed ones: mask 0b101 writes page 2, then
    // page 0. The counter is signed so that it can pass below 0 and end the loop.
    for (int p = 7; p >= 0; --p)
      if ((d.page_mask >> p) & 1u) out.insert(out.end(), d.flashrom[p].begin(), d.flashrom[p].end());
  }
  return out;
}

// Encrypted NVM: per page 16 data units then one completion unit, counted
// from 0 at the start of every segment.
void nvm_encrypted_blocks(const Design& d, const NvmContent& nvm, std::vector<uint8_t>& data,
                          std::vector<uint8_t>& commit) {
  for (std::size_t s = 0; s < nvm.segments.size(); ++s) {
    const std::vector<uint32_t>& words = nvm.words[s];
    const uint32_t pages = nvm.segments[s].words / sim::kNvmPageWords;
    for (uint32_t page = 0; page < pages; ++page) {
      // Each page takes 17 unit numbers, so page 1 has data units 17 to 32 and completion unit 33.
      const uint32_t base = page * 17;
      for (uint32_t unit = 0; unit < 16; ++unit) {
        std::vector<uint8_t> payload;
        // Two words make up the 8 bytes of a data unit, so 16 units cover the 32 words of a page.
        put_le(payload, words[page * 32 + unit * 2], 4);
        put_le(payload, words[page * 32 + unit * 2 + 1], 4);
        append(data, sim::cipher::seal(d.aes_key, Domain::NvmData, base + unit, payload, sim::cipher::kNvmUnitBytes));
      }
      std::vector<uint8_t> payload;
      // The shift leaves the first byte 0 and puts the page number in the next two: page 0x123
      // becomes 00 23 01. The access bits follow as the fourth byte.
      put_le(payload, (nvm.segments[s].page() + page) << 8, 3);
      payload.push_back(nvm.access);
      append(commit, sim::cipher::seal(d.aes_key, Domain::NvmCommit, base + 16, payload, sim::cipher::kNvmUnitBytes));
    }
  }
}

void add_nvm_blocks(DatBuilder& b, const Design& d, int n) {
  const NvmContent& nvm = d.nvm[n];
  // Every NVM block has the same five kinds of block at ids 5 apart, so for n = 2 each id is 10
  // above that of block 0.
  const uint8_t base = static_cast<uint8_t>(5 * n);
  std::vector<uint8_t> counts, count, data, access;
  std::vector<uint32_t> addresses, access_fields;
  for (std::size_t s = 0; s < nvm.segments.size(); ++s) {
    put_le(counts, nvm.segments[s].words, 4);
    addresses.push_back(nvm.segments[s].address);
    access_fields.push_back(nvm.access);
    for (uint32_t w : nvm.words[s]) put_le(data, w, 4);
  }
  put_le(count, static_cast<uint32_t>(nvm.segments.size()), 2);
  std::vector<uint8_t> packed = pack_fields(addresses, 22);
  packed.resize(packed.size() + 4, 0);  // the engine reads up to 4 bytes per field
  if (nvm.encrypted) {
    // The loop above has already stored the plain words, which must go before the sealed units are
    // appended. The access block then holds the completion units instead of 3-bit fields.
    data.clear();
    nvm_encrypted_blocks(d, nvm, data, access);
  } else {
    // One field per segment, all with the same value, as access is set for the whole NVM block.
    access = pack_fields(access_fields, 3);
    access.push_back(0);
  }
  b.set_block(static_cast<uint8_t>(kBlockNvmWordCounts + base), counts);
  b.set_block(static_cast<uint8_t>(kBlockNvmSegmentCount + base), count);
  b.set_block(static_cast<uint8_t>(kBlockNvmAddresses + base), packed);
  b.set_block(static_cast<uint8_t>(kBlockNvmData + base), data);
  b.set_block(static_cast<uint8_t>(kBlockNvmAccess + base), access);
}

// Takes the key's bytes from `src` and moves it on, so the order of the calls decides which key
// gets which bytes.
Key draw_key(ByteSource& src) {
  Key k{};
  src.fill(k.data(), k.size());
  return k;
}

}  // namespace

// Tells whether anything is under the AES key. Dual-key plain does not count, as it uses the
// factory key, and an NVM block counts only when present.
bool Design::any_encryption() const {
  if (options.encrypted_array || options.encrypted_flashrom) return true;
  return std::any_of(nvm.begin(), nvm.end(), [](const NvmContent& c) { return c.present && c.encrypted; });
}

// When the AES key is chosen the reference points into this design, so it must not outlive it.
const Key& Design::array_key() const {
  return options.encrypted_array ? aes_key : sim::cipher::factory_key();
}

uint32_t lock_enabling_encryption(sim::FpgaFamily family, bool array, bool flashrom, bool nvm0, bool nvm1) {
  // In the engine's view of the security settings, bit 20 enables encrypted
  // array programming, bit 18 encrypted FlashROM, bits 2 and 5 encrypted NVM
  // blocks 0 and 1 (family B). Family A keeps bits 12..23 in its 12 lock bits.
  uint32_t flags = 0;
  if (array) flags |= 1u << 20;
  if (flashrom) flags |= 1u << 18;
  if (family == sim::FpgaFamily::B) {
    if (nvm0) flags |= 1u << 2;
    if (nvm1) flags |= 1u << 5;
    return flags;
  }
  // The shift moves bit 20 to bit 8 and bit 18 to bit 6: array and FlashROM together are 0x140000,
  // which becomes 0x140. The NVM arguments have no effect for family A.
  return flags >> 12;
}

Result<Design> make_design(const DesignOptions& options) {
  const auto part = sim::find_fpga_part(options.idcode);
  if (!part) {
    char text[80];
    std::snprintf(text, sizeof text, "no FPGA part has the IDCODE 0x%08X", options.idcode);
    return Status::failure(text);
  }
  // All checks come before any content is drawn, so a caller gets either a whole design or the
  // reason for the refusal.
  for (int n = 0; n < 4; ++n)
    if (options.nvm[n].present)
      if (Status nvm = check_nvm(options.nvm[n], n); !nvm) return nvm;
  // The engine writes the lock under masks: family A keeps lock bits 0 to 9
  // (bits 12 to 15 of the block would run into the SILSIG), family B bits 0
  // to 21.
  const uint32_t lock_limit = part->family == sim::FpgaFamily::B ? 0x3FFFFF : 0x3FF;
  if (options.user_lock && (*options.user_lock & ~lock_limit))
    return Status::failure("the user lock has bits the part's security register cannot hold");
  // The name is copied into a fixed array below without a further check of its length.
  if (options.design_name && options.design_name->size() > 9)
    return Status::failure("the design name has more than 9 bytes");

  Design d;
  d.options = options;
  d.part = *part;
  const uint64_t seed = options.seed;

  ByteSource misc(seed, kMisc);
  // Adding 1000 and cutting the first digit keeps leading zeros: seed 7 gives "1007", then
  // "DESIGN007", always 9 bytes.
  const std::string name = options.design_name.value_or("DESIGN" + std::to_string(1000 + seed % 1000).substr(1));
  d.name.fill(' ');
  std::copy(name.begin(), name.end(), d.name.begin());
  d.checksum = static_cast<uint16_t>(misc.word());
  // The draw is made even when a SILSIG is given, as value_or's argument is evaluated first.
  // Setting bit 0 keeps a drawn value from being 0.
  d.silsig = options.silsig.value_or(misc.word() | 1u);

  ByteSource preload(seed, kPreload);
  d.preload = preload.bytes((part->bsr_length + 7) / 8);

  ByteSource rows(seed, kRows);
  d.rows.resize(part->row_count);
  for (auto& row : d.rows) row = rows.bytes(part->row_bytes());
  ByteSource rlock(seed, kRlock);
  d.rlock = rlock.bytes(part->row_bytes());

  d.page_mask = options.flashrom_mask.value_or(0);
  ByteSource flashrom(seed, kFlashRom);
  // Fills all pages whatever the mask says, so changing the mask leaves the content of each page
  // as it was.
  for (auto& page : d.flashrom) flashrom.fill(page.data(), page.size());

  ByteSource nvm(seed, kNvm);
  for (int n = 0; n < 4; ++n) {
    NvmContent& c = d.nvm[n];
    c.present = options.nvm[n].present;
    c.encrypted = options.nvm[n].encrypted;
    // Keeps the 3 bits that the access field has room for.
    c.access = options.nvm[n].access & 0x07;
    c.segments = options.nvm[n].segments;
    // All segments draw from one stream in turn, so changing the size of one changes the words of
    // those after it.
    for (const NvmSegment& s : c.segments) {
      std::vector<uint32_t> words(s.words);
      for (uint32_t& w : words) w = nvm.word();
      c.words.push_back(std::move(words));
    }
  }

  ByteSource keys(seed, kKeys);
  // Both keys are drawn even when given, so supplying a pass key does not change the AES key that
  // the seed yields.
  d.pass_key = options.pass_key.value_or(draw_key(keys));
  d.aes_key = options.aes_key.value_or(draw_key(keys));
  const bool nvm0 = d.nvm[0].present && d.nvm[0].encrypted;
  const bool nvm1 = d.nvm[1].present && d.nvm[1].encrypted;
  // A lock given in the options is taken as it is. Otherwise it enables encryption for the parts
  // that are both included and encrypted.
  d.user_lock = options.user_lock.value_or(
      lock_enabling_encryption(part->family, options.array && options.encrypted_array,
                               options.flashrom_mask && options.encrypted_flashrom, nvm0, nvm1));
  return d;
}

// The calls may come in any order, since the builder keeps blocks by id and writes them in id
// order.
DatBuilder dat_builder_for(const Design& d) {
  const DesignOptions& o = d.options;
  DatBuilder b;
  b.set_idcode(o.idcode);
  b.set_block(kBlockDesignName, std::vector<uint8_t>(d.name.begin(), d.name.end()));
  if (o.preload) b.set_block(kBlockPreload, d.preload);
  std::vector<uint8_t> silsig, checksum;
  put_le(silsig, d.silsig, 4);
  put_le(checksum, d.checksum, 2);
  b.set_block(kBlockSilsig, silsig);
  b.set_block(kBlockChecksum, checksum);

  if (o.array) {
    b.set_support_flag(kSupportArray);
    // Passing false stores 0 in the flag's byte, so the flag can be set without a condition.
    b.set_support_flag(kSupportEncArray, o.encrypted_array);
    b.set_block(kBlockArray, array_block(d));
    b.set_block(kBlockRlock, rlock_block(d));
  }
  if (o.flashrom_mask) {
    b.set_support_flag(kSupportFlashRom);
    b.set_support_flag(kSupportEncFlashRom, o.encrypted_flashrom);
    b.set_block(kBlockPageMask, {d.page_mask});
    b.set_block(kBlockFlashRom, flashrom_block(d));
  }
  for (int n = 0; n < 4; ++n) {
    if (!d.nvm[n].present) continue;
    b.set_support_flag(kSupportNvm0 + n);
    b.set_support_flag(kSupportEncNvm0 + n, d.nvm[n].encrypted);
    add_nvm_blocks(b, d, n);
  }
  b.set_support_flag(kSupportVerifyOnly, o.verify_only_flag);
  if (o.security) {
    b.set_support_flag(kSupportSecurity);
    b.set_block(kBlockPassKey, std::vector<uint8_t>(d.pass_key.begin(), d.pass_key.end()));
    std::vector<uint8_t> lock;
    // Family B's lock has 22 bits and takes 3 bytes, family A's has 10 and takes 2.
    put_le(lock, d.user_lock, d.part.family == sim::FpgaFamily::B ? 3 : 2);
    b.set_block(kBlockUserLock, lock);
  }
  if (o.program_aes_key) {
    b.set_support_flag(kSupportAesKey);
    b.set_block(kBlockAesKey, std::vector<uint8_t>(d.aes_key.begin(), d.aes_key.end()));
  }
  // The check block is written whenever the AES key is in use, even if the image does not program
  // that key.
  if (o.program_aes_key || d.any_encryption()) {
    const auto check = sim::cipher::key_check_block(d.aes_key);
    b.set_block(kBlockAesVerify, std::vector<uint8_t>(check.begin(), check.end()));
  }
  return b;
}

std::vector<uint8_t> build_dat(const Design& design) { return dat_builder_for(design).build(); }

}  // namespace updater::tools
