#include "tools/mkdat_args.h"

#include <cstdio>
#include <sstream>

#include "sim/options.h"

namespace updater::tools {

namespace {

bool number(const std::string& text, uint64_t limit, uint64_t& value) {
  return sim::parse_number(text, value) && value <= limit;
}

// "N:PAGE:WORDS" with an optional ":OFFSET" byte offset in the page.
bool parse_segment(const std::string& text, int& block, NvmSegment& segment) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ':');) parts.push_back(item);
  if (parts.size() != 3 && parts.size() != 4) return false;
  uint64_t n = 0, page = 0, words = 0, offset = 0;
  if (!number(parts[0], 3, n) || !number(parts[1], 0x3FFF, page) || !number(parts[2], 0xFFFFFFFF, words)) return false;
  if (parts.size() == 4 && !number(parts[3], 0x7C, offset)) return false;
  block = static_cast<int>(n);
  segment.address = static_cast<uint32_t>(page << 8 | offset);
  segment.words = static_cast<uint32_t>(words);
  return true;
}

}  // namespace

const char* mkdat_usage() {
  return "Usage: mkdat [options] OUT.dat\n"
         "Writes a sound DAT file with deterministic content.\n"
         "  --device IDCODE        part to build for (default 0x023261CF)\n"
         "  --seed N               content seed (default 1)\n"
         "  --no-array             leave out the FPGA array and RLOCK data\n"
         "  --encrypted            encrypt the array and RLOCK with the AES key\n"
         "  --dual-key             plain design for a dual key part (array sealed\n"
         "                         with the part's factory key)\n"
         "  --no-preload           leave out the boundary-scan preload block\n"
         "  --flashrom MASK        FlashROM data for the pages in MASK (0..0xFF)\n"
         "  --encrypted-flashrom   encrypt the FlashROM pages\n"
         "  --nvm N:PAGE:WORDS[:OFFSET]\n"
         "                         add a segment to NVM block N (0..3) from PAGE;\n"
         "                         WORDS a multiple of 32 (repeatable)\n"
         "  --encrypted-nvm N      encrypt NVM block N\n"
         "  --nvm-access N:V       3-bit access value of NVM block N's segments\n"
         "  --security             program the pass key and the user lock\n"
         "  --pass-key HEX         pass key, 32 hex digits (default from the seed)\n"
         "  --aes-key HEX          AES key, 32 hex digits (default from the seed)\n"
         "  --program-aes-key      program the AES key (with --security)\n"
         "  --lock N               raw user lock (default: enable the encryption used)\n"
         "  --silsig N             SILSIG (default from the seed; 0 for none)\n"
         "  --name TEXT            design name, up to 9 bytes\n"
         "  --checksum N           16-bit design checksum (default from the seed)\n"
         "  --verify-only          set support flag 7\n"
         "  --summary              print what was written\n"
         "  -h, --help             this text\n";
}

bool parse_mkdat_args(const std::vector<std::string>& args, MkdatRequest& request, std::string& error) {
  DesignOptions& d = request.design;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto numeric = [&](uint64_t limit, uint64_t& out) {
      std::string text;
      if (!value(text)) return false;
      if (!number(text, limit, out)) {
        error = a + " " + text + ": not a number in range";
        return false;
      }
      return true;
    };
    auto key = [&](std::optional<Key>& out) {
      std::string text;
      if (!value(text)) return false;
      out = parse_key(text);
      if (!out) error = a + " " + text + ": expected 32 hex digits";
      return out.has_value();
    };
    uint64_t n = 0;
    std::string text;
    if (a == "-h" || a == "--help") {
      request.help = true;
    } else if (a == "--device") {
      if (!numeric(0xFFFFFFFF, n)) return false;
      d.idcode = static_cast<uint32_t>(n);
    } else if (a == "--seed") {
      if (!numeric(UINT64_MAX, n)) return false;
      d.seed = n;
    } else if (a == "--no-array") {
      d.array = false;
    } else if (a == "--encrypted") {
      d.encrypted_array = true;
    } else if (a == "--dual-key") {
      d.dual_key_plain = true;
    } else if (a == "--no-preload") {
      d.preload = false;
    } else if (a == "--flashrom") {
      if (!numeric(0xFF, n)) return false;
      d.flashrom_mask = static_cast<uint8_t>(n);
    } else if (a == "--encrypted-flashrom") {
      d.encrypted_flashrom = true;
    } else if (a == "--nvm") {
      if (!value(text)) return false;
      int block = 0;
      NvmSegment segment;
      if (!parse_segment(text, block, segment)) {
        error = "--nvm " + text + ": expected N:PAGE:WORDS[:OFFSET]";
        return false;
      }
      d.nvm[block].present = true;
      d.nvm[block].segments.push_back(segment);
    } else if (a == "--encrypted-nvm") {
      if (!numeric(3, n)) return false;
      d.nvm[n].encrypted = true;
    } else if (a == "--nvm-access") {
      if (!value(text)) return false;
      uint64_t block = 0, access = 0;
      const auto colon = text.find(':');
      if (colon == std::string::npos || !number(text.substr(0, colon), 3, block) ||
          !number(text.substr(colon + 1), 7, access)) {
        error = "--nvm-access " + text + ": expected N:V with V 0..7";
        return false;
      }
      d.nvm[block].access = static_cast<uint8_t>(access);
    } else if (a == "--security") {
      d.security = true;
    } else if (a == "--pass-key") {
      if (!key(d.pass_key)) return false;
    } else if (a == "--aes-key") {
      if (!key(d.aes_key)) return false;
    } else if (a == "--program-aes-key") {
      d.program_aes_key = true;
    } else if (a == "--lock") {
      if (!numeric(0xFFFFFF, n)) return false;
      d.user_lock = static_cast<uint32_t>(n);
    } else if (a == "--silsig") {
      if (!numeric(0xFFFFFFFF, n)) return false;
      d.silsig = static_cast<uint32_t>(n);
    } else if (a == "--name") {
      if (!value(text)) return false;
      d.design_name = text;
    } else if (a == "--checksum") {
      if (!numeric(0xFFFF, n)) return false;
      d.checksum = static_cast<uint16_t>(n);
    } else if (a == "--verify-only") {
      d.verify_only_flag = true;
    } else if (a == "--summary") {
      request.summary = true;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (request.output.empty()) {
      request.output = a;
    } else {
      error = "more than one output file given";
      return false;
    }
  }
  if (request.help) return true;
  for (int b = 0; b < 4; ++b)
    if (d.nvm[b].encrypted && !d.nvm[b].present) {
      error = "--encrypted-nvm " + std::to_string(b) + " without an --nvm segment for that block";
      return false;
    }
  if (d.encrypted_flashrom && !d.flashrom_mask) {
    error = "--encrypted-flashrom without --flashrom";
    return false;
  }
  if (d.program_aes_key && !d.security) {
    error = "--program-aes-key needs --security";
    return false;
  }
  if (request.output.empty()) {
    error = "no output file given";
    return false;
  }
  return true;
}

std::string describe_design(const Design& d, std::size_t image_bytes) {
  std::ostringstream out;
  char idcode[16];
  std::snprintf(idcode, sizeof idcode, "0x%08X", d.options.idcode);
  out << "part " << idcode << ": " << d.part.row_count << " rows x " << int(d.part.block_count)
      << " column blocks, family " << (d.part.family == sim::FpgaFamily::A ? "A" : "B") << "\n";
  out << "image " << image_bytes << " bytes";
  if (d.options.array) out << ", array" << (d.options.encrypted_array ? " (encrypted)" : d.options.dual_key_plain ? " (dual key)" : "");
  if (d.options.flashrom_mask) out << ", FlashROM pages mask " << int(d.page_mask) << (d.options.encrypted_flashrom ? " (encrypted)" : "");
  for (int n = 0; n < 4; ++n)
    if (d.nvm[n].present) out << ", NVM " << n << (d.nvm[n].encrypted ? " (encrypted)" : "");
  if (d.options.security) out << ", security";
  out << "\n";
  if (d.options.security) out << "pass key " << key_hex(d.pass_key) << "\n";
  if (d.any_encryption() || d.options.program_aes_key) out << "AES key " << key_hex(d.aes_key) << "\n";
  return out.str();
}

}  // namespace updater::tools
