// The build without libpq: records go to files only.

#include "cli/record_database.h"

namespace updater::cli {

namespace {

std::string no_database(const std::string& url) {
  return without_password(url) +
         ": this build keeps records in files only (it was built without libpq, the PostgreSQL client library)";
}

}  // namespace

bool has_record_database() { return false; }

Result<std::unique_ptr<RecordTarget>> open_record_database(const std::string& url, const std::string&) {
  return Status::failure(no_database(url));
}

Result<std::vector<std::string>> read_database_records(const std::string& url) {
  return Status::failure(no_database(url));
}

}  // namespace updater::cli
