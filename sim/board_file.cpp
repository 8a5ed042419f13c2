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

bool write_board_file(const std::filesystem::path& path, std::span<const uint8_t> data, std::string& error) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
      error = "cannot write board file " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    error = "cannot write board file " + path.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace updater::sim
