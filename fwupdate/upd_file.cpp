#include "fwupdate/upd_file.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_path.h"

namespace updater {

bool UpdFile::open(const std::string& path) {
  std::error_code ec;
  // A folder or a device node is no programming file, even where the
  // system would let a stream open it.
  if (path.empty()) return false;
  const std::filesystem::path file = platform::file_path(path);
  if (!std::filesystem::is_regular_file(file, ec)) return false;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  stream_.open(file, std::ios::binary);
  if (!stream_.is_open()) return false;
  size_ = size;
  position_ = 0;
  return true;
}

bool UpdFile::seek(uint64_t offset) {
  if (offset > size_) return false;
  stream_.clear();
  stream_.seekg(static_cast<std::streamoff>(offset));
  if (!stream_) return false;
  position_ = offset;
  return true;
}

bool UpdFile::read_block(Block& block) {
  block.fill(kFill);
  const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(kBlockSize, size_ - std::min(size_, position_)));
  if (wanted == 0) return true;
  stream_.read(reinterpret_cast<char*>(block.data()), wanted);
  const std::streamsize got = stream_.gcount();
  position_ += static_cast<uint64_t>(got);
  if (got == wanted) return true;
  // Keep only what was read; the rest of the block stays erased.
  std::fill(block.begin() + got, block.end(), kFill);
  return false;
}

}  // namespace updater
