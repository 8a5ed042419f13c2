#pragma once
// The file name of spi-read on several programmers or boards: a pattern
// with {serial}, {n} and {path}, so each board gets its own file.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/steps.h"
#include "platform/hid.h"

namespace updater::cli {

// What the pattern's words stand for on one programmer.
struct PatternValues {
  std::string serial;  // the USB serial number; "none" when it reports none
  std::string path;    // the programmer's path
  std::size_t n = 1;   // its number in the run, from 1: the order listed, or a station's board count
};

PatternValues pattern_values(const platform::HidDeviceInfo& info, std::size_t n);

// True when `text` holds one of the words.
bool has_file_pattern(const std::string& text);

// `text` with a character no file name can hold on either system (a
// slash, a backslash, ':', '*', '?', '"', '<', '>', '|', a control
// character) replaced by '_'; "." and ".." become "_" too. A serial number
// comes from the device: it must not lead the file elsewhere.
std::string file_name_safe(const std::string& text);

// The pattern with {serial}, {n} and {path} replaced by their values, each
// made file-name safe.
std::string expand_file_pattern(const std::string& pattern, const PatternValues& values);

// The steps with the file of each spi-read step expanded for one programmer.
std::vector<StepCommand> steps_for(const std::vector<StepCommand>& steps, const PatternValues& values);

// The files the spi-read steps write, for one programmer.
std::vector<std::string> written_files(const std::vector<StepCommand>& steps);

}  // namespace updater::cli
