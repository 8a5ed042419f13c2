// make_completion TEMPLATE OUTPUT: writes the bash completion of usb-updater,
// the template's word lists filled in from the command line's own tables.
// Run by the build.

#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/completion.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "make_completion: cannot read " << argv[1] << "\n";
    return 1;
  }
  const updater::Result<std::string> script = updater::cli::completion_script(text.str());
  if (!script) {
    std::cerr << "make_completion: " << argv[1] << ": " << script.cause() << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << *script;
  out.close();
  if (!out) {
    std::cerr << "make_completion: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
