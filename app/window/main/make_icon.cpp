// make_icon FILE: writes the window icon, drawn by draw_app_icon, as a
// Windows icon file. The Windows build runs it on the build machine and
// links the file into usb-updater-gui.exe as its icon resource.

#include <cstdio>
#include <exception>
#include <fstream>
#include <vector>

#include "app/window/icon_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon FILE.ico\n");
    return 2;
  }
  try {
    const std::vector<uint8_t> bytes = updater::window::app_icon_file();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_icon: %s\n", e.what());
    return 1;
  }
  return 0;
}
