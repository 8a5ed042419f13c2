// mkdat: writes a sound DAT file with deterministic content, for the demo and
// the tests.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/version.h"
#include "platform/wide_text.h"
#include "tools/mkdat_args.h"

namespace {

// Returns 2 for a bad command line, 1 when the design cannot be made or the file not written, and
// 0 otherwise. Nothing touches the output path until make_design has succeeded, so a refused
// design leaves an existing file as it was.
int run(int argc, char** argv) {
  using namespace updater::tools;
  std::vector<std::string> args(argv + 1, argv + argc);
  const updater::Result<MkdatRequest> parsed = parse_mkdat_args(args);
  if (!parsed) {
    std::cerr << "mkdat: " << parsed.cause() << "\n" << mkdat_usage();
    return 2;
  }
  const MkdatRequest& request = parsed.value();
  // Help and version come before any use of the output name, which may be empty for them.
  if (request.help) {
    std::cout << mkdat_usage();
    return 0;
  }
  if (request.version) {
    std::cout << updater::platform::version_text("mkdat");
    return 0;
  }
  const updater::Result<Design> design = make_design(request.design);
  if (!design) {
    std::cerr << "mkdat: " << design.cause() << "\n";
    return 1;
  }
  const std::vector<uint8_t> image = build_dat(*design);
  std::ofstream out(updater::platform::file_path(request.output), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // Closing flushes the buffered bytes, so the one test below covers a failed open, write or
  // flush; tested earlier, it could miss the last of them.
  out.close();
  if (!out) {
    std::cerr << "mkdat: cannot write " << request.output << "\n";
    return 1;
  }
  if (request.summary) std::cout << describe_design(*design, image.size());
  return 0;
}

}  // namespace

#ifdef _WIN32
// The arguments in UTF-8 whatever the system's code page.
int wmain(int argc, wchar_t** argv) {
  updater::platform::Utf8Arguments args(argc, argv);
  return run(args.argc(), args.argv());
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
