/*
 * Gives tests scratch folders and files on the real file system, plus helpers that read results
 * back or make input data. A TempFolder keeps two paths: the top folder it created, which its
 * destructor removes, and the folder in use, which may lie deeper and is where the writing methods
 * put things. Failures during set-up throw, while a file that cannot be opened for reading simply
 * yields an empty result.
 */
#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace updater::testing {

namespace {

// A name no other folder has, even in another test process running at the
// same time: making a folder fails when one of that name exists, so the
// folder made is this one's alone.
std::filesystem::path fresh_folder() {
  thread_local std::mt19937_64 names{std::random_device{}()};
  const std::filesystem::path top = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = top / ("updater-test-" + std::to_string(names() % 1000000000));
    std::error_code ec;
    // A false return covers both a name already taken and a real error, so either one leads to
    // another random name until the attempts run out.
    if (std::filesystem::create_directory(folder, ec)) return folder;
  }
  throw std::runtime_error("cannot make a folder in " + top.string());
}

std::string write_file(const std::string& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace

TempFolder::TempFolder() : top_(fresh_folder()), path_(top_) {}

// `inner` must be relative: joining an absolute path drops top_, so the folder would land outside
// it and outlive this object.
TempFolder::TempFolder(const std::filesystem::path& inner) : top_(fresh_folder()), path_(top_ / inner) {
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // On Linux, deleting entries needs write and search rights on their folder, so the owner's
  // rights are restored before remove_all.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(top_, ec);
}

std::string TempFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return write_file(file(name), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string TempFolder::write_text(const std::string& name, std::string_view text) const {
  return write_file(file(name), text.data(), text.size());
}

std::filesystem::path TempFolder::make_folder(const std::string& name) const {
  const std::filesystem::path folder = path_ / name;
  std::filesystem::create_directories(folder);
  return folder;
}

std::string slash_rooted(const std::string& absolute_path) {
  // The path must not be empty, since front() needs a character. On Windows, C:\a\b.dat loses its
  // root and becomes /a/b.dat.
  if (absolute_path.front() == '/') return absolute_path;
  return "/" + std::filesystem::path(absolute_path).relative_path().generic_string();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> bytes(n);
  // The standard fixes mt19937's sequence, so one seed gives the same bytes on every system.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(gen());
  return bytes;
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace updater::testing
