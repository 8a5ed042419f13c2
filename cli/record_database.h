#pragma once
// The records database: PostgreSQL, where the build has libpq.

#include <memory>
#include <string>
#include <vector>

#include "cli/record_target.h"
#include "platform/result.h"

namespace updater::cli {

// True when this build can keep records in PostgreSQL.
bool has_record_database();

// Connects to the database at `url`, makes its table when it is missing,
// and sends what the spool file holds. Fails with a one-line reason, which
// never holds the password.
Result<std::unique_ptr<RecordTarget>> open_record_database(const std::string& url, const std::string& spool);

// Every record the database at `url` holds, as JSON lines, in the order it
// took them; fails with the reason.
Result<std::vector<std::string>> read_database_records(const std::string& url);

}  // namespace updater::cli
