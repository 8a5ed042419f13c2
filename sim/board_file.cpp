#include "sim/board_file.h"

#include <fstream>
#include <system_error>

namespace updater::sim {

bool read_board_file(const std::filesystem::path& path, std::size_t size, FileSize rule,
                     std::vector<uint8_t>& out, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return true;
  const auto actual = std::filesystem::file_size(path, ec);
  if (ec) {
    error = "cannot read board file " + path.string() + ": " + ec.message();
    return false;
  }
  if (rule == FileSize::Exactly ? actual != size : actual > size) {
    error = "board file " + path.string() + " has " + std::to_string(actual) + " bytes, expected " +
            (rule == FileSize::AtMost ? "at most " : "") + std::to_string(size) +
            " (damaged, or made for another board)";
    return false;
  }
  std::vector<uint8_t> data(static_cast<std::size_t>(actual));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!in) {
    error = "cannot read board file " + path.string();
    return false;
  }
  out = std::move(data);
  return true;
}

void BoardFileSet::add(std::filesystem::path path, std::span<const uint8_t> data) {
  files_.push_back({std::move(path), std::vector<uint8_t>(data.begin(), data.end())});
}

namespace {

std::filesystem::path temporary_of(const std::filesystem::path& path) { return path.string() + ".tmp"; }

// Writes and closes the file; a write that only fails when the buffered
// bytes reach the disk at close is caught too.
bool write_whole_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.close();
  return !out.fail();
}

}  // namespace

bool BoardFileSet::commit(std::string& error) {
  std::error_code ec;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (write_whole_file(temporary_of(files_[i].path), files_[i].data)) continue;
    error = "cannot write board file " + temporary_of(files_[i].path).string();
    for (std::size_t k = 0; k <= i; ++k) std::filesystem::remove(temporary_of(files_[k].path), ec);
    return false;
  }
  for (std::size_t i = 0; i < files_.size(); ++i) {
    std::filesystem::rename(temporary_of(files_[i].path), files_[i].path, ec);
    if (!ec) continue;
    error = "cannot write board file " + files_[i].path.string() + ": " + ec.message();
    for (std::size_t k = i; k < files_.size(); ++k) std::filesystem::remove(temporary_of(files_[k].path), ec);
    return false;
  }
  return true;
}

}  // namespace updater::sim
