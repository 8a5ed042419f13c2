#pragma once
// `usb-updater records FILE|URL`: lists the records a records file or the
// records database holds, filtered by time, serial number and outcome.

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::cli {

// Checks the arguments: one file or URL and the filters.
Status records_args(const std::vector<std::string>& args);

// Lists the records; with `json` each one as the JSON line it is. The exit
// status is 0 when the records could be read (none matching included).
int run_records(const std::vector<std::string>& args, bool json, std::ostream& out, std::ostream& err);

}  // namespace updater::cli
