#pragma once
// The files in which a simulated board keeps its memories between runs.
// They are read back as untrusted input: a file of the wrong size is
// refused with a message, never read past.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace updater::sim {

enum class FileSize { Exactly, AtMost };

// Reads a board file of `size` bytes (or up to `size` with AtMost). A
// missing file leaves `out` alone and succeeds: the memory is fresh.
bool read_board_file(const std::filesystem::path& path, std::size_t size, FileSize rule,
                     std::vector<uint8_t>& out, std::string& error);

// Writes through a temporary file, so a failed save leaves the old file whole.
bool write_board_file(const std::filesystem::path& path, std::span<const uint8_t> data, std::string& error);

}  // namespace updater::sim
