#pragma once
// Writes pictures as PNG files, for the screenshots the window's tests
// keep: 8-bit RGBA, the image data stored without compression.

#include <cstdint>
#include <string>
#include <vector>

namespace updater::testing {

// `rgba` holds `width` x `height` pixels, rows from the top, 4 bytes each.
std::vector<uint8_t> png_bytes(int width, int height, const std::vector<uint8_t>& rgba);
// False when the file could not be written.
bool write_png(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace updater::testing
