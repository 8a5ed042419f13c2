/*
 * Gives the output file of spi-read steps a separate name for one programmer. pattern_values
 * gathers what is known of the device, steps_for runs the file argument of the spi-read steps
 * through expand_file_pattern, and written_files reads the names back from the steps it is given,
 * without expanding them itself.
 */
#include "cli/file_pattern.h"

#include <string_view>

namespace updater::cli {

namespace {

constexpr std::string_view kWords[] = {"{serial}", "{n}", "{path}"};

bool is_spi_read(const StepCommand& step) { return std::string_view(step.command->name) == "spi-read"; }

// The file argument of spi-read: its one argument that is no option.
std::string* file_argument(StepCommand& step) {
  for (std::string& arg : step.args)
    if (arg.rfind("--", 0) != 0) return &arg;
  return nullptr;
}

}  // namespace

PatternValues pattern_values(const platform::HidDeviceInfo& info, std::size_t n) {
  // The values follow the field order of PatternValues; serial and path are both strings, so
  // swapping them would still compile.
  return {info.serial_number.empty() ? "none" : info.serial_number, info.path, n};
}

bool has_file_pattern(const std::string& text) {
  for (std::string_view word : kWords)
    if (text.find(word) != std::string::npos) return true;
  return false;
}

std::string file_name_safe(const std::string& text) {
  std::string safe = text;
  for (char& c : safe) {
    // Compared as unsigned, so that UTF-8 bytes from 0x80 up are kept and not taken for control
    // characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  // Assigned as a count of characters: GCC 12 at -O2 wrongly warns
  // (-Wrestrict) of the string literal assigned here.
  if (safe == "." || safe == ".." || safe.empty()) safe.assign(1, '_');
  return safe;
}

std::string expand_file_pattern(const std::string& pattern, const PatternValues& values) {
  std::string out;
  // One pass from left to right: a value put in is not searched again, so a serial number that
  // contains "{n}" stays as it is. With n = 2 and serial "A/1", "out/b{n}_{serial}.bin" gives
  // "out/b2_A_1.bin"; the pattern's own slash is kept.
  for (std::size_t i = 0; i < pattern.size();) {
    if (pattern.compare(i, 8, "{serial}") == 0) {
      out += file_name_safe(values.serial);
      i += 8;
    } else if (pattern.compare(i, 3, "{n}") == 0) {
      out += std::to_string(values.n);
      i += 3;
    } else if (pattern.compare(i, 6, "{path}") == 0) {
      out += file_name_safe(values.path);
      i += 6;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

std::vector<StepCommand> steps_for(const std::vector<StepCommand>& steps, const PatternValues& values) {
  // The caller's steps keep their pattern, so they can be expanded again for the next programmer.
  std::vector<StepCommand> out = steps;
  for (StepCommand& step : out)
    if (is_spi_read(step))
      if (std::string* file = file_argument(step)) *file = expand_file_pattern(*file, values);
  return out;
}

std::vector<std::string> written_files(const std::vector<StepCommand>& steps) {
  std::vector<std::string> files;
  // Taken as a copy because file_argument needs a step it may change.
  for (StepCommand step : steps)
    if (is_spi_read(step))
      if (const std::string* file = file_argument(step)) files.push_back(*file);
  return files;
}

}  // namespace updater::cli
