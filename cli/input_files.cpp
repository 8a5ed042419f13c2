#include "cli/input_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/engine.h"
#include "platform/file_errors.h"
#include "platform/file_path.h"

namespace updater::cli {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr uint32_t kDatLengthField = 25;
constexpr uint32_t kDatHeaderSize = 56;

}  // namespace

FileKind kind_by_name(const std::string& path) {
  std::string extension = platform::utf8_path(platform::file_path(path).extension());
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".dat") return FileKind::Dat;
  if (extension == ".spi") return FileKind::Spi;
  if (extension == ".upd") return FileKind::Upd;
  return FileKind::Other;
}

KindName name_of(FileKind kind) {
  switch (kind) {
    case FileKind::Dat:
      return {"an FPGA update (DAT file)", "program"};
    case FileKind::Spi:
      return {"an SPI flash image (SPI file)", "spi-write"};
    case FileKind::Upd:
      return {"a programmer firmware update (UPD file)", "fw-update"};
    case FileKind::Other:
      break;
  }
  return {"a file", ""};
}

Status readable(const std::string& path) {
  const File file(platform::open_file(path, "rb"));
  if (!file) return Status::failure(platform::open_failure_text(path));
  // A folder opens on some systems and fails at the first read.
  std::fgetc(file.get());
  if (std::ferror(file.get())) return Status::failure(platform::open_failure_text(path));
  return {};
}

Result<std::vector<uint8_t>> read_file(const std::string& path, uint64_t limit) {
  const File file(platform::open_file(path, "rb"));
  if (!file) return Status::failure(platform::open_failure_text(path));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  while (bytes.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, limit - bytes.size()));
    const std::size_t got = std::fread(chunk, 1, want, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < want) break;
  }
  if (std::ferror(file.get())) return Status::failure(platform::open_failure_text(path));
  return bytes;
}

bool holds_dat_image(const std::string& path) {
  const Result<std::vector<uint8_t>> header = read_file(path, kDatHeaderSize);
  if (!header || header->size() < kDatHeaderSize) return false;
  uint32_t length = 0;
  for (uint32_t i = 0; i < 4; ++i) length |= uint32_t{(*header)[kDatLengthField + i]} << (8 * i);
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(platform::file_path(path), ec);
  if (ec || length < kDatHeaderSize || length > size) return false;
  const Result<std::vector<uint8_t>> image = read_file(path, length);
  if (!image || image->size() != length) return false;
  return engine::inspect_dat(*image).crc_matches();
}

}  // namespace updater::cli
