// The build without libpq: records go to files only.

#include "cli/record_database.h"

namespace updater::cli {

bool has_record_database() { return false; }

std::unique_ptr<RecordTarget> open_record_database(const std::string& url, const std::string&, std::string& error) {
  error = "--record " + without_password(url) +
          ": this build keeps records in files only (it was built without libpq, the PostgreSQL client library)";
  return nullptr;
}

}  // namespace updater::cli
