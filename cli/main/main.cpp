#include "cli/cli.h"
#include "platform/wide_text.h"

#ifdef _WIN32
// The arguments in UTF-8 whatever the system's code page.
int wmain(int argc, wchar_t** argv) {
  updater::platform::Utf8Arguments args(argc, argv);
  return updater::cli::run(args.argc(), args.argv());
}
#else
int main(int argc, char** argv) { return updater::cli::run(argc, argv); }
#endif
