/*
 * Turns the command line of mkdat into a request, and a finished design into the text of its
 * summary. parse_mkdat_args looks each argument up in one table, whose rows hold a function that
 * checks the value and stores it in the request. Most of those functions are templates made from a
 * member of DesignOptions and a limit or value. Checks that involve two options wait until every
 * argument has been read, so options may come in any order. What depends on the chosen part is
 * left to make_design.
 */
#include "tools/mkdat_args.h"

#include <cstdio>
#include <sstream>
#include <type_traits>

#include "platform/number.h"

namespace updater::tools {

namespace {

// Leaves `value` alone on failure, so callers start from their own default. `limit` is the largest
// value they accept.
bool number(const std::string& text, uint64_t limit, uint64_t& value) {
  const std::optional<uint64_t> parsed = platform::parse_number(text, limit);
  if (parsed) value = *parsed;
  return parsed.has_value();
}

// "N:PAGE:WORDS" with an optional ":OFFSET" byte offset in the page.
bool parse_segment(const std::string& text, int& block, NvmSegment& segment) {
  // For example, "1:2:32:16" splits into four parts and gives block 1, address 2 << 8 | 16 = 0x210
  // and 32 words. Without the last part the offset stays 0.
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ':');) parts.push_back(item);
  if (parts.size() != 3 && parts.size() != 4) return false;
  uint64_t n = 0, page = 0, words = 0, offset = 0;
  // A page of at most 0x3FFF takes 14 bits, which with the 8 offset bits fills the 22-bit address.
  // The limit on the words keeps the cast below from losing bits.
  if (!number(parts[0], 3, n) || !number(parts[1], 0x3FFF, page) || !number(parts[2], 0xFFFFFFFF, words)) return false;
  if (parts.size() == 4 && !number(parts[3], 0x7C, offset)) return false;
  // Reached only when every part was good, so a failure leaves the caller's block and segment
  // untouched.
  block = static_cast<int>(n);
  segment.address = static_cast<uint32_t>(page << 8 | offset);
  segment.words = static_cast<uint32_t>(words);
  return true;
}

}  // namespace

// Written by hand apart from the kOptions table, so a new option or a changed default has to be
// entered in both places.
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
         "  -h, --help             this text\n"
         "  --version              the version and the git revision it was built from\n";
}

namespace {

// One option of mkdat: its name, whether a value follows it, and what it
// does with the value (empty for a flag); a bad value is a failure that
// says why.
struct MkdatOption {
  const char* name;
  bool takes_value;
  // A plain function pointer, so a row can hold a function, a template instance or a lambda
  // without captures. It gets the option's name because several options share one function and the
  // message must say which failed.
  Status (*apply)(const std::string& name, const std::string& value, MkdatRequest& request);
};

// For example, "--flashrom 300" exceeds the limit 0xFF and fails with "--flashrom 300: not a
// number in range".
Result<uint64_t> numeric(const std::string& name, const std::string& text, uint64_t limit) {
  uint64_t value = 0;
  if (number(text, limit, value)) return value;
  return Status::failure(name + " " + text + ": not a number in range");
}

// Stores the parse result before testing it, so a bad text leaves `out` empty; the failure then
// ends the whole parse.
Status key(const std::string& name, const std::string& text, std::optional<Key>& out) {
  out = parse_key(text);
  if (!out) return Status::failure(name + " " + text + ": expected 32 hex digits");
  return {};
}

// Sets a flag of the design: `member` to `value`.
template <auto member, auto value>
Status set_flag(const std::string&, const std::string&, MkdatRequest& request) {
  // Member and value are template arguments, so each pair becomes a function of its own with the
  // signature a table row needs.
  request.design.*member = value;
  return {};
}

// The type a design option holds a number in, set or not.
template <typename T>
struct NumberOf {
  using type = T;
};
// Strips the optional, so that set_number casts to the number itself. Assigning that number marks
// the option as set, which keeps "--silsig 0" distinct from no --silsig at all.
template <typename T>
struct NumberOf<std::optional<T>> {
  using type = T;
};

// Sets a number of the design, up to `limit`.
template <auto member, uint64_t limit>
Status set_number(const std::string& name, const std::string& text, MkdatRequest& request) {
  // `limit` must fit the member's type, because the cast below would drop higher bits silently.
  // The mask, a uint8_t, therefore goes with 0xFF and the 16-bit checksum with 0xFFFF.
  const Result<uint64_t> n = numeric(name, text, limit);
  if (!n) return n.status();
  using Value = typename NumberOf<std::remove_cvref_t<decltype(request.design.*member)>>::type;
  request.design.*member = static_cast<Value>(n.value());
  return {};
}

// Each use appends, so the segments of a block keep the order of the command line. parse_segment
// caps the block at 3, which keeps the index inside the four-entry array.
Status add_nvm_segment(const std::string&, const std::string& text, MkdatRequest& request) {
  int block = 0;
  NvmSegment segment;
  if (!parse_segment(text, block, segment))
    return Status::failure("--nvm " + text + ": expected N:PAGE:WORDS[:OFFSET]");
  request.design.nvm[block].present = true;
  request.design.nvm[block].segments.push_back(segment);
  return {};
}

// Does not require the block to have a segment yet, since its --nvm may follow; parse_mkdat_args
// checks that at the end.
Status encrypt_nvm(const std::string& name, const std::string& text, MkdatRequest& request) {
  const Result<uint64_t> block = numeric(name, text, 3);
  if (!block) return block.status();
  request.design.nvm[block.value()].encrypted = true;
  return {};
}

// Splits at the first colon: "2:5" gives block 2 the access value 5. The value belongs to the
// block, so it covers all its segments and a later use replaces it. It does not make the block
// present.
Status set_nvm_access(const std::string&, const std::string& text, MkdatRequest& request) {
  uint64_t block = 0, access = 0;
  const auto colon = text.find(':');
  if (colon == std::string::npos || !number(text.substr(0, colon), 3, block) ||
      !number(text.substr(colon + 1), 7, access))
    return Status::failure("--nvm-access " + text + ": expected N:V with V 0..7");
  request.design.nvm[block].access = static_cast<uint8_t>(access);
  return {};
}

// Only records the wish. Parsing goes on, so a bad option after --help is still reported as a
// failure.
Status show_help(const std::string&, const std::string&, MkdatRequest& request) {
  request.help = true;
  return {};
}

Status show_version(const std::string&, const std::string&, MkdatRequest& request) {
  request.version = true;
  return {};
}

Status print_summary(const std::string&, const std::string&, MkdatRequest& request) {
  request.summary = true;
  return {};
}

using D = DesignOptions;
// Names must match in full and values come as the next argument, so "--seed=5" is an unknown
// option. The limit of --lock is the wider 24-bit lock, because the part and its family may not be
// known yet; make_design refuses a lock too large for the part.
constexpr MkdatOption kOptions[] = {
    {"-h", false, show_help},
    {"--help", false, show_help},
    {"--version", false, show_version},
    {"--device", true, set_number<&D::idcode, 0xFFFFFFFF>},
    {"--seed", true, set_number<&D::seed, UINT64_MAX>},
    {"--no-array", false, set_flag<&D::array, false>},
    {"--encrypted", false, set_flag<&D::encrypted_array, true>},
    {"--dual-key", false, set_flag<&D::dual_key_plain, true>},
    {"--no-preload", false, set_flag<&D::preload, false>},
    {"--flashrom", true, set_number<&D::flashrom_mask, 0xFF>},
    {"--encrypted-flashrom", false, set_flag<&D::encrypted_flashrom, true>},
    {"--nvm", true, add_nvm_segment},
    {"--encrypted-nvm", true, encrypt_nvm},
    {"--nvm-access", true, set_nvm_access},
    {"--security", false, set_flag<&D::security, true>},
    {"--pass-key", true, [](const std::string& name, const std::string& text, MkdatRequest& request) {
       return key(name, text, request.design.pass_key);
     }},
    {"--aes-key", true, [](const std::string& name, const std::string& text, MkdatRequest& request) {
       return key(name, text, request.design.aes_key);
     }},
    {"--program-aes-key", false, set_flag<&D::program_aes_key, true>},
    {"--lock", true, set_number<&D::user_lock, 0xFFFFFF>},
    {"--silsig", true, set_number<&D::silsig, 0xFFFFFFFF>},
    {"--name", true, [](const std::string&, const std::string& text, MkdatRequest& request) {
       // The length is not checked here; make_design refuses a name of more than 9 bytes.
       request.design.design_name = text;
       return Status();
     }},
    {"--checksum", true, set_number<&D::checksum, 0xFFFF>},
    {"--verify-only", false, set_flag<&D::verify_only_flag, true>},
    {"--summary", false, print_summary},
};

// The pointer leads into the constant table and stays valid; null means no such option.
const MkdatOption* find_option(const std::string& name) {
  for (const MkdatOption& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

}  // namespace

// Stops at the first failure. An option given twice keeps its last value, except --nvm, which adds
// up.
Result<MkdatRequest> parse_mkdat_args(const std::vector<std::string>& args) {
  MkdatRequest request;
  // A reference, so the checks after the loop see what the options have stored.
  const DesignOptions& d = request.design;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (const MkdatOption* option = find_option(a)) {
      std::string value;
      if (option->takes_value) {
        if (i + 1 >= args.size()) return Status::failure(a + " needs a value");
        // Takes the next argument whatever it looks like: "--name --seed" sets the name "--seed".
        // Advancing `i` keeps it from being read as an option or output name.
        value = args[++i];
      }
      if (Status applied = option->apply(a, value, request); !applied) return applied;
    } else if (!a.empty() && a[0] == '-') {
      return Status::failure("unknown option " + a);
    } else if (request.output.empty()) {
      request.output = a;
    } else {
      return Status::failure("more than one output file given");
    }
  }
  // Returns before the checks below, so that "mkdat --help" works without an output file.
  if (request.help || request.version) return request;
  // These pairs are checked after the loop because either option of a pair may come first.
  for (int b = 0; b < 4; ++b)
    if (d.nvm[b].encrypted && !d.nvm[b].present)
      return Status::failure("--encrypted-nvm " + std::to_string(b) + " without an --nvm segment for that block");
  if (d.encrypted_flashrom && !d.flashrom_mask) return Status::failure("--encrypted-flashrom without --flashrom");
  if (d.program_aes_key && !d.security) return Status::failure("--program-aes-key needs --security");
  if (request.output.empty()) return Status::failure("no output file given");
  return request;
}

// Takes the keys and the page mask from the finished design, not the request, so values drawn from
// the seed appear too.
std::string describe_design(const Design& d, std::size_t image_bytes) {
  std::ostringstream out;
  // "0x", eight digits and the terminating null need 11 bytes.
  char idcode[16];
  std::snprintf(idcode, sizeof idcode, "0x%08X", d.options.idcode);
  out << "part " << idcode << ": " << d.part.row_count << " rows x " << int(d.part.block_count)
      << " column blocks, family " << (d.part.family == sim::FpgaFamily::A ? "A" : "B") << "\n";
  out << "image " << image_bytes << " bytes";
  // When both flags are set, "(encrypted)" wins over "(dual key)".
  if (d.options.array) out << ", array" << (d.options.encrypted_array ? " (encrypted)" : d.options.dual_key_plain ? " (dual key)" : "");
  // The cast matters: a uint8_t would print as a character. The mask appears in decimal, 0x81 as
  // 129.
  if (d.options.flashrom_mask) out << ", FlashROM pages mask " << int(d.page_mask) << (d.options.encrypted_flashrom ? " (encrypted)" : "");
  for (int n = 0; n < 4; ++n)
    if (d.nvm[n].present) out << ", NVM " << n << (d.nvm[n].encrypted ? " (encrypted)" : "");
  if (d.options.security) out << ", security";
  out << "\n";
  if (d.options.security) out << "pass key " << key_hex(d.pass_key) << "\n";
  // Shown without --security as well, since encrypted data depends on the key even when the file
  // does not program it.
  if (d.any_encryption() || d.options.program_aes_key) out << "AES key " << key_hex(d.aes_key) << "\n";
  return out.str();
}

}  // namespace updater::tools
