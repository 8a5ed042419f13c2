#pragma once
// The command line of the mkdat tool, which writes a sound DAT file for the
// simulated FPGA (or any part of the identification table).

#include <string>
#include <vector>

#include "platform/result.h"
#include "tools/dat_design.h"

namespace updater::tools {

struct MkdatRequest {
  DesignOptions design;
  std::string output;
  bool help = false;
  bool version = false;
  bool summary = false;
};

// Parses the arguments after the program name; a bad option is a failure
// that says what is wrong with it.
Result<MkdatRequest> parse_mkdat_args(const std::vector<std::string>& args);
const char* mkdat_usage();
// A few lines describing a design: part, blocks, keys.
std::string describe_design(const Design& design, std::size_t image_bytes);

}  // namespace updater::tools
