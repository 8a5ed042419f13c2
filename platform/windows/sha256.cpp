/*
 * Computes the SHA-256 of a file as 64 lowercase hex digits with the Windows CNG library. The file
 * goes through one hash in pieces of 64 KiB, so memory use stays the same for a file of any size,
 * and the digest is taken once, after the last piece.
 */
#include "platform/sha256.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "platform/file_errors.h"
#include "platform/file_path.h"

namespace updater::platform {

namespace {

// The system's SHA-256 provider and one hash over it, closed at the end.
class Hash {
 public:
  Hash() {
    if (BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) algorithm_ = nullptr;
    // After a failed open no hash is made, so ready() covers both failures.
    if (algorithm_ && BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0) != 0) hash_ = nullptr;
  }
  ~Hash() {
    // The hash goes before the provider it was made from.
    if (hash_) BCryptDestroyHash(hash_);
    if (algorithm_) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  bool ready() const { return hash_ != nullptr; }
  void add(const char* bytes, std::size_t size) {
    BCryptHashData(hash_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes)), static_cast<ULONG>(size), 0);
  }
  bool finish(unsigned char (&digest)[32]) { return BCryptFinishHash(hash_, digest, sizeof digest, 0) == 0; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
};

}  // namespace

Result<std::string> file_sha256(const std::string& path) {
  std::ifstream in(file_path(path), std::ios::binary);
  if (!in)
    return Status::failure("cannot read " + path + ": " + open_failure_text(path));
  Hash hash;
  if (!hash.ready())
    return Status::failure("SHA-256 is not available");
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    // The last read comes up short and ends the loop, but its bytes count: 70000 bytes arrive as
    // 65536, then 4464.
    if (in.gcount() > 0) hash.add(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[32];
  // Reaching the end sets the fail bit too; only bad() means a read error.
  if (in.bad() || !hash.finish(digest))
    return Status::failure("reading " + path + " failed");
  std::string hex;
  for (unsigned char b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

}  // namespace updater::platform
