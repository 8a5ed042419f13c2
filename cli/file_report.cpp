/*
 * Examines files without a programmer attached and reports what they hold and whether they are fit
 * for use. run_inspect calls inspect_file for a path; that settles the kind, and the matching
 * describe function fills in the FileReport. Two lists in it grow side by side: lines, pairs of
 * label and text for report_lines, and members, keys with ready JSON values for report_json. The
 * unreadable text means that the file could not be examined, the problem text that it was examined
 * and found wanting; the exit status follows from these two.
 */
#include "cli/file_report.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "cli/device_list.h"
#include "cli/input_files.h"
#include "engine/engine.h"
#include "fwupdate/firmware_update.h"
#include "platform/file_path.h"
#include "spiflash/flash_commands.h"

namespace updater::cli {

namespace {

// A DAT image's length is a 32-bit field, but no design comes near this;
// a larger file is not read into memory to be told so.
constexpr uint64_t kLargestDat = 256u << 20;

// digits is the least width, not a limit: hex(0x1F, 4) gives "001F", and a larger value is printed
// in full. The longest, 16 digits, fits the buffer.
std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string quoted(const std::string& text) { return json_string(text); }
std::string boolean(bool value) { return value ? "true" : "false"; }

std::string json_array(const std::vector<std::string>& values) {
  std::string out = "[";
  // The opening bracket is one character, so a size above 1 means that a value is already there
  // and a comma is due.
  for (const std::string& v : values) out += (out.size() > 1 ? ", " : "") + quoted(v);
  return out + "]";
}

std::string joined(const std::vector<std::string>& words, const char* none) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : ", ") + w;
  return out.empty() ? none : out;
}

// A whole of 0 gives 0.0 instead of a division by zero; 1 of 8 gives "12.5 %".
std::string percent(uint64_t part, uint64_t whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0);
  return text;
}

// ---- DAT files ----------------------------------------------------------------------

struct DataKind {
  // A bit number, not a mask: carried shifts 1 by it.
  int support_bit;
  const char* key;   // in the JSON form
  const char* name;  // in the text form
};
// The data a DAT file carries, by support flag.
constexpr DataKind kDataKinds[] = {
    {engine::kSupportArray, "array", "FPGA array"},
    {engine::kSupportFlashRom, "flashrom", "FlashROM"},
    {engine::kSupportNvm0, "nvm0", "NVM block 0"},
    {engine::kSupportNvm0 + 1, "nvm1", "NVM block 1"},
    {engine::kSupportNvm0 + 2, "nvm2", "NVM block 2"},
    {engine::kSupportNvm0 + 3, "nvm3", "NVM block 3"},
    {engine::kSupportSecurity, "security", "security settings"},
    {engine::kSupportAesKey, "aes_key", "AES key"},
};
// The keys repeat those of kDataKinds; they do not clash, because the two sets end up in separate
// members, "data" and "encrypted".
constexpr DataKind kEncryptedKinds[] = {
    {engine::kSupportEncArray, "array", "FPGA array"},
    {engine::kSupportEncFlashRom, "flashrom", "FlashROM"},
    {engine::kSupportEncNvm0, "nvm0", "NVM block 0"},
    {engine::kSupportEncNvm0 + 1, "nvm1", "NVM block 1"},
    {engine::kSupportEncNvm0 + 2, "nvm2", "NVM block 2"},
    {engine::kSupportEncNvm0 + 3, "nvm3", "NVM block 3"},
};


template <std::size_t N>
void carried(const engine::DatInspection& dat, const DataKind (&kinds)[N], std::vector<std::string>& keys,
             std::vector<std::string>& names) {
  // The table is walked, not the flags: the output follows the table's order, and a flag bit
  // without an entry is passed over. Keys and names are added in pairs, so both lists stay in
  // step.
  for (const DataKind& kind : kinds) {
    if (!(dat.support_flags & (1u << kind.support_bit))) continue;
    keys.push_back(kind.key);
    names.push_back(kind.name);
  }
}

void describe_dat(const std::vector<uint8_t>& image, FileReport& r) {
  const engine::DatInspection dat = engine::inspect_dat(image);
  r.problem = dat.problem;
  r.damaged = dat.damaged;
  // With fewer than 56 bytes the header fields are not shown: the text leaves out the length and
  // CRC remarks for an unchecked file, and the JSON length is null.
  const bool header = image.size() >= 56;

  std::string length = std::to_string(dat.length) + " bytes in the header";
  // A header that says 1000 in a file of 900 bytes reads "1000 bytes in the header (the file holds
  // 900)".
  if (header && dat.length != image.size()) length += " (the file holds " + std::to_string(image.size()) + ")";
  if (header) r.lines.emplace_back("length", length);
  r.members.emplace_back("length", header ? std::to_string(dat.length) : "null");

  // The JSON keeps two cases apart: a CRC that was not checked is null, while one that was checked
  // and differs is an object with "matches" false.
  if (dat.crc_checked) {
    r.lines.emplace_back("CRC", dat.crc_matches() ? hex(dat.crc_stored, 4) + ", as stored"
                                                  : "expected " + hex(dat.crc_computed, 4) +
                                                        " (computed over the file), found " +
                                                        hex(dat.crc_stored, 4) + " (stored in it): damaged");
    r.members.emplace_back("crc", "{\"computed\": " + quoted(hex(dat.crc_computed, 4)) + ", \"stored\": " +
                                      quoted(hex(dat.crc_stored, 4)) + ", \"matches\": " +
                                      boolean(dat.crc_matches()) + "}");
  } else {
    if (header) r.lines.emplace_back("CRC", "not checked: the length does not fit the file");
    r.members.emplace_back("crc", "null");
  }
  r.members.emplace_back("newer_format", boolean(dat.newer_format));
  if (dat.newer_format) r.lines.emplace_back("format", "made by a newer design tool; the engine reads only the older format");
  // The fields below are reported from an intact image in the older format only. Otherwise
  // "idcode", "part", "data", "encrypted", "pass_key" and "actions" are absent from the JSON, not
  // null, and a script must expect that.
  if (!header || !dat.crc_matches() || dat.newer_format) return;

  const std::string idcode = hex(dat.idcode, 8);
  r.members.emplace_back("idcode", quoted(idcode));
  // The part is null when the IDCODE fits no device the engine knows; the data and the actions are
  // still reported in the JSON then.
  if (const engine::DeviceEntry* part = dat.part) {
    const std::string family = part->family == engine::kFamilyB ? "B" : "A";
    r.lines.emplace_back("part", "IDCODE " + idcode + " (mask " + hex(part->mask, 8) + "): family " + family + ", " +
                                     std::to_string(part->row_count) + " rows of " +
                                     std::to_string(part->block_count) + " column blocks, boundary scan " +
                                     std::to_string(part->bsr_length) + " bits");
    r.members.emplace_back("part", "{\"value\": " + quoted(hex(part->value, 8)) + ", \"mask\": " +
                                       quoted(hex(part->mask, 8)) + ", \"family\": " + quoted(family) +
                                       ", \"rows\": " + std::to_string(part->row_count) +
                                       ", \"blocks\": " + std::to_string(part->block_count) +
                                       ", \"bsr_length\": " + std::to_string(part->bsr_length) + "}");
  } else {
    r.lines.emplace_back("part", "IDCODE " + idcode + ": no part the engine knows");
    r.members.emplace_back("part", "null");
  }

  std::vector<std::string> data_keys, data_names, encrypted_keys, encrypted_names;
  carried(dat, kDataKinds, data_keys, data_names);
  carried(dat, kEncryptedKinds, encrypted_keys, encrypted_names);
  // The pass key is told by a block, not by a support flag, so it is in neither table. The text
  // lists it with the other data; the JSON gives it a boolean of its own and leaves it out of
  // "data".
  const bool pass_key = dat.has_block(engine::kBlockPassKey);
  if (pass_key) data_names.emplace_back("pass key");
  r.lines.emplace_back("data", joined(data_names, "none"));
  r.lines.emplace_back("encrypted", joined(encrypted_names, "none"));
  r.members.emplace_back("data", json_array(data_keys));
  r.members.emplace_back("encrypted", json_array(encrypted_keys));
  r.members.emplace_back("pass_key", boolean(pass_key));

  std::vector<std::string> actions;
  // Action codes count from 1 and the name table from 0, so code 1 takes the first name. A code of
  // 0 would index before the table.
  for (const uint8_t code : dat.actions) actions.emplace_back(engine::action_names()[code - 1]);
  // The text shows the actions for a known part only; the JSON lists them either way.
  if (dat.part) r.lines.emplace_back("actions", joined(actions, "none"));
  r.members.emplace_back("actions", json_array(actions));
}

// ---- UPD files ----------------------------------------------------------------------

// The code space a programmer's bootloader has unless it says otherwise.
constexpr uint64_t kDefaultCodeEnd = 0x7FFF;

// Works from the file's size alone; the content is not read. An offset in the file is also its
// code address, so the size tells how far the code reaches.
void describe_upd(FileReport& r) {
  const uint64_t first = bootloader::kFirstWrittenAddress;
  // The comparison comes first because the sizes are unsigned: a file shorter than the skipped
  // part would otherwise wrap round to a huge count. A file of 10000 bytes leaves 10000 - 4096 =
  // 5904 to write.
  const uint64_t written = r.size > first ? r.size - first : 0;
  r.members.emplace_back("written", std::to_string(written));
  r.members.emplace_back("code_space", "{\"start\": " + quoted(hex(first, 4)) + ", \"end\": " +
                                           quoted(hex(kDefaultCodeEnd, 4)) + "}");
  if (written == 0) {
    r.problem = "it holds no code after its first 4096 bytes, which are never sent; fw-update refuses it";
    r.members.emplace_back("fits", "false");
    return;
  }
  // The address of the last byte, not one past it; written is above 0 here, so the size is at
  // least 1.
  const uint64_t last = r.size - 1;
  r.lines.emplace_back("writes", std::to_string(written) + " bytes, to code addresses " + hex(first, 4) + "h-" +
                                     hex(last, 4) + "h (the file's first 4096 bytes are never sent)");
  // The end address is inclusive: 32768 bytes end at 7FFFh and fit, 32769 bytes reach 8000h and do
  // not.
  const bool fits = last <= kDefaultCodeEnd;
  r.members.emplace_back("fits", boolean(fits));
  r.lines.emplace_back("code space", std::string(fits ? "fits" : "does not fit") + " the default " +
                                         hex(first, 4) + "h-" + hex(kDefaultCodeEnd, 4) +
                                         "h; the bootloader tells its own once connected");
  if (!fits)
    r.problem = "its code reaches " + hex(last, 4) + "h, past the end of the default code space (" +
                hex(kDefaultCodeEnd, 4) + "h)";
}

// ---- SPI images ---------------------------------------------------------------------

void describe_spi(const std::vector<uint8_t>& head, FileReport& r) {
  const uint64_t end = spi_map::kProgramEnd;
  const uint64_t from_file = std::min<uint64_t>(r.size, end);
  // head must stop at the end of the programmed range, or bytes that are never written would be
  // counted here.
  const uint64_t file_erased = static_cast<uint64_t>(std::count(head.begin(), head.end(), uint8_t{0xFF}));
  // A file shorter than the range is filled up with 0xFF. If the range were 1000 bytes and the
  // file held 600, 50 of them 0xFF, the padding would be 400 and the erased total 450, or 45.0 %.
  const uint64_t padding = end - from_file;
  const uint64_t past = r.size > end ? r.size - end : 0;
  r.members.emplace_back("programmed", std::to_string(end));
  r.members.emplace_back("from_file", std::to_string(from_file));
  r.members.emplace_back("padding", std::to_string(padding));
  r.members.emplace_back("erased", std::to_string(file_erased + padding));
  r.members.emplace_back("past_end", std::to_string(past));
  // The members are already filled in at this point, so the JSON of an empty file still carries
  // its figures; the text gets the verdict alone.
  if (r.size == 0) {
    r.problem = "the file is empty; spi-write refuses it";
    return;
  }
  std::string programs = "0x000000-0x" + hex(end - 1, 6) + ": " + std::to_string(from_file) + " bytes of the file";
  if (padding) programs += ", then " + std::to_string(padding) + " erased bytes (0xFF)";
  r.lines.emplace_back("programs", programs);
  r.lines.emplace_back("erased", std::to_string(file_erased + padding) + " of the " + std::to_string(end) +
                                     " bytes are 0xFF (" + percent(file_erased + padding, end) + "), " +
                                     std::to_string(file_erased) + " of them from the file");
  if (past) r.lines.emplace_back("not written", std::to_string(past) + " bytes past 0x" + hex(end, 6));
}

// ---- one file -----------------------------------------------------------------------------

enum class Kind { Dat, Upd, Spi };

// The name decides first, and the content is looked at only when the name says no kind. A UPD file
// under another name is therefore not recognised: it is taken as a DAT file or an SPI image.
Kind kind_of(const std::string& path) {
  switch (kind_by_name(path)) {
    case FileKind::Dat:
      return Kind::Dat;
    case FileKind::Upd:
      return Kind::Upd;
    case FileKind::Spi:
      return Kind::Spi;
    case FileKind::Other:
      break;
  }
  return holds_dat_image(path) ? Kind::Dat : Kind::Spi;
}

}  // namespace

FileReport inspect_file(const std::string& path) {
  FileReport r;
  r.path = path;
  std::error_code ec;
  // Opening a FIFO would wait for a writer.
  const std::filesystem::path file = platform::file_path(path);
  if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec) &&
      !std::filesystem::is_directory(file, ec)) {
    r.unreadable = "not a regular file";
    return r;
  }
  // Missing files and directories pass the test above and come here, where readable gives the
  // cause to report.
  if (const Status opens = readable(path); !opens) {
    r.unreadable = opens.cause();
    return r;
  }
  r.size = std::filesystem::file_size(file, ec);
  // On failure file_size returns the largest possible number, so the error must be checked before
  // r.size is used.
  if (ec) {
    r.unreadable = ec.message();
    return r;
  }
  const Kind kind = kind_of(path);
  switch (kind) {
    case Kind::Dat:
      r.kind = "DAT file";
      // The size is compared before reading, so an oversized file costs no memory. It counts as a
      // problem of the file, not as a failure to read it.
      if (r.size > kLargestDat) {
        r.problem = "it holds " + std::to_string(r.size) + " bytes, more than any DAT image";
        break;
      }
      if (const Result<std::vector<uint8_t>> bytes = read_file(path, kLargestDat); !bytes) {
        r.unreadable = bytes.cause();
      } else {
        // The count of bytes actually read replaces the earlier size, so the report agrees with
        // the image it describes even if the file changed in between.
        r.size = bytes->size();
        describe_dat(*bytes, r);
      }
      break;
    case Kind::Upd:
      r.kind = "UPD file";
      describe_upd(r);
      break;
    case Kind::Spi:
      r.kind = "SPI image";
      if (const Result<std::vector<uint8_t>> bytes = read_file(path, spi_map::kProgramEnd); bytes) {
        describe_spi(*bytes, r);
      } else {
        r.unreadable = bytes.cause();
        break;
      }
      // An SPI image has no header; one that is a DAT image is a mistake
      // spi-write refuses.
      if (r.problem.empty() && kind_by_name(path) == FileKind::Spi && holds_dat_image(path))
        r.problem = "its content is a DAT image; spi-write refuses it without --raw";
      // Placed before the figures, as they rest on this assumption. Such a file needs no check for
      // DAT content here, because kind_of has already made it.
      if (kind_by_name(path) == FileKind::Other) r.lines.emplace(r.lines.begin(), "kind", "taken as an SPI image: its name says no kind");
      break;
  }
  return r;
}

std::vector<std::string> report_lines(const FileReport& r) {
  if (!r.unreadable.empty()) return {r.path + ": cannot be read: " + r.unreadable};
  // The damaged flag only chooses the wording in front of the problem; a file without a problem
  // text is called sound.
  const std::string verdict = r.problem.empty() ? "sound" : (r.damaged ? "damaged: " : "not usable: ") + r.problem;
  std::vector<std::string> lines = {r.path + ": " + r.kind + ", " + std::to_string(r.size) + " bytes: " + verdict};
  std::size_t width = 0;
  for (const auto& [label, text] : r.lines) width = std::max(width, label.size());
  // Texts start in one column, two spaces after the widest label: beside "encrypted" (9
  // characters), "CRC" is followed by 9 - 3 + 2 = 8 spaces.
  for (const auto& [label, text] : r.lines) lines.push_back("  " + label + std::string(width - label.size() + 2, ' ') + text);
  return lines;
}

std::string report_json(const FileReport& r) {
  std::string out = "{\"file\": " + quoted(r.path);
  // The kind is null when reading failed before it was settled, for example on a path that is not
  // a regular file.
  out += ", \"kind\": " + (r.kind.empty() ? std::string("null") : quoted(r.kind == "DAT file" ? "dat" : r.kind == "UPD file" ? "upd" : "spi"));
  out += ", \"readable\": " + boolean(r.unreadable.empty());
  // An unreadable file ends its object here, with "error" and without "size", "sound" or the
  // members.
  if (!r.unreadable.empty()) return out + ", \"error\": " + quoted(r.unreadable) + "}";
  out += ", \"size\": " + std::to_string(r.size) + ", \"sound\": " + boolean(r.sound());
  out += ", \"problem\": " + (r.problem.empty() ? std::string("null") : quoted(r.problem));
  out += ", \"damaged\": " + boolean(r.damaged);
  // Values go in as they are and only the keys are quoted, so whoever adds a member must supply
  // finished JSON: a number, a boolean, null, or text passed through quoted.
  for (const auto& [key, value] : r.members) out += ", " + quoted(key) + ": " + value;
  return out + "}";
}

int run_inspect(const std::vector<std::string>& paths, bool json, std::ostream& out, std::ostream& err) {
  int status = 0;
  std::vector<std::string> unsound;
  for (const std::string& path : paths) {
    const FileReport report = inspect_file(path);
    // The JSON form writes one object per line, not an array, and includes unreadable files; in
    // the text form those appear on the error stream alone.
    if (json) {
      out << report_json(report) << "\n";
    } else if (report.unreadable.empty()) {
      for (const std::string& line : report_lines(report)) out << line << "\n";
    }
    if (!report.unreadable.empty()) {
      err << "usb-updater: inspect: " << path << " cannot be read: " << report.unreadable << "\n";
      // An unreadable file does not end the run; the remaining paths are still examined.
      status = 2;
    } else if (!report.problem.empty()) {
      unsound.push_back(path);
      // max keeps the worse result: after an unreadable file the status stays 2, however many
      // unsound files follow.
      status = std::max(status, 1);
    }
  }
  // Flushed before the stream is tested, since a full disk or closed pipe may show only when
  // buffered text is written out.
  out.flush();
  std::string subject = "usb-updater: inspect";
  for (const std::string& path : paths) subject += " " + path;
  // Lost output outranks what was found in the files: it returns 1 even where the status had
  // reached 2, and no verdict is printed.
  if (!out) {
    err << subject << ": failed: writing to standard output failed\n";
    return 1;
  }
  // One closing line is printed, for the worst case. When unreadable and unsound files are mixed,
  // it does not name the unsound ones; their reports have already done so.
  if (status == 2) {
    err << subject << ": failed: a file cannot be read\n";
  } else if (!unsound.empty()) {
    err << subject << ": failed: " << joined(unsound, "") << (unsound.size() == 1 ? " is" : " are") << " not sound\n";
  } else {
    err << subject << ": " << paths.size() << (paths.size() == 1 ? " file" : " files") << " sound: success\n";
  }
  return status;
}

}  // namespace updater::cli
