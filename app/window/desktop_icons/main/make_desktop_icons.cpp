// make_desktop_icons FOLDER NAME SIDE...: writes the window icon, drawn by
// draw_app_icon, as the desktop's icon theme lays it out:
// FOLDER/scalable/apps/NAME.svg and FOLDER/SIDExSIDE/apps/NAME.png for each
// SIDE. The Linux build runs it and the packages install what it writes.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/desktop_icons/desktop_icons.h"

namespace {

constexpr int kLargestSide = 1024;

void write_file(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The side an argument names, or 0 for one that names none.
int side_of(const std::string& arg) {
  if (arg.empty() || arg.size() > 4 || arg.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int side = std::stoi(arg);
  return side <= kLargestSide ? side : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_desktop_icons FOLDER NAME [SIDE...]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::string name = argv[2];
  std::vector<int> sides;
  for (int i = 3; i < argc; ++i) {
    const int side = side_of(argv[i]);
    if (side == 0) {
      std::fprintf(stderr, "make_desktop_icons: %s is no side from 1 to %d pixels\n", argv[i], kLargestSide);
      return 2;
    }
    sides.push_back(side);
  }
  try {
    const std::string svg = updater::window::scalable_icon_svg();
    write_file(folder / "scalable" / "apps" / (name + ".svg"), svg.data(), svg.size());
    for (const int side : sides) {
      const std::vector<uint8_t> png = updater::window::png_file(updater::window::icon_picture(side));
      const std::string size = std::to_string(side) + "x" + std::to_string(side);
      write_file(folder / size / "apps" / (name + ".png"), reinterpret_cast<const char*>(png.data()), png.size());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_desktop_icons: %s\n", e.what());
    return 1;
  }
  return 0;
}
