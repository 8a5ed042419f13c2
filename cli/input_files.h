#pragma once
// The files a command reads, looked at before any programmer is touched:
// what their names say they hold, whether they can be read, and whether
// their content is a DAT image.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::cli {

// What a file's name says it holds. The firmware update reads any file as a
// raw code image and an SPI image has no header either, so for those two the
// name is all that tells them apart.
enum class FileKind { Other, Dat, Spi, Upd };

FileKind kind_by_name(const std::string& path);

// What a file of `kind` is, and the command that takes it.
struct KindName {
  const char* what;     // "a programmer firmware update (UPD file)"
  const char* command;  // "fw-update"
};
KindName name_of(FileKind kind);

// Whether the file at `path` opens for reading; why not in the system's
// words ("Permission denied").
Status readable(const std::string& path);

// The file's first `limit` bytes (all of a shorter file); fails with the
// system's reason.
Result<std::vector<uint8_t>> read_file(const std::string& path, uint64_t limit);

// True when the file's content is a DAT image: a header whose length fits
// the file, and the CRC at that length matches the bytes before it.
bool holds_dat_image(const std::string& path);

}  // namespace updater::cli
