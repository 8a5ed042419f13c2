#pragma once
// The records database: PostgreSQL, where the build has libpq.

#include <memory>
#include <string>

#include "cli/record_target.h"

namespace updater::cli {

// True when this build can keep records in PostgreSQL.
bool has_record_database();

// Connects to the database at `url`, makes its table when it is missing,
// and sends what the spool file holds. Null with a one-line reason in
// `error`, which never holds the password.
std::unique_ptr<RecordTarget> open_record_database(const std::string& url, const std::string& spool,
                                                   std::string& error);

}  // namespace updater::cli
