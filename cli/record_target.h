#pragma once
// Where the records of board runs go (--record TARGET): a file of JSON
// lines by default, or a PostgreSQL database for a "postgresql://" or
// "postgres://" URL, where the build has libpq.

#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::cli {

// How keeping a record went: kept, or why not; and, either way, what a
// target says besides (a database that is away keeps it in its spool for
// now). Several targets can fail at one and say so at another in one
// call, so the note stands beside the status.
struct [[nodiscard]] KeptRecord {
  Status status;
  std::string note;  // empty: nothing to say
};

class RecordTarget {
 public:
  virtual ~RecordTarget() = default;
  // Keeps one record (one line of JSON) for good before it returns. Safe
  // to call from several threads at once.
  virtual KeptRecord keep(const std::string& record) = 0;
  // The target as messages name it, without a password.
  virtual std::string name() const = 0;
};

// The records file: each record one line, appended under the file's lock
// and synced to the disk.
class RecordFile final : public RecordTarget {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) {}
  KeptRecord keep(const std::string& record) override;
  std::string name() const override { return path_; }

 private:
  std::string path_;
};

// Several targets (--record given more than once): each record goes to
// every one of them.
class RecordTargets final : public RecordTarget {
 public:
  void add(std::unique_ptr<RecordTarget> target) { targets_.push_back(std::move(target)); }
  KeptRecord keep(const std::string& record) override;
  std::string name() const override;

 private:
  std::vector<std::unique_ptr<RecordTarget>> targets_;
};

// True for a database URL rather than a file name.
bool is_database_url(const std::string& target);

// A URL with its password (and any password=... parameter) hidden, for
// messages: "postgresql://station:***@db/line".
std::string without_password(const std::string& url);

// The spool of a database target when --spool names none: records.spool in
// the program's folder of the user's state ($XDG_STATE_HOME/usb-updater, or
// ~/.local/state/usb-updater), made when missing.
std::string default_spool();

// Opens the target and checks that it takes records, before the first
// board: the file can be appended to, the database answers and has (or
// now has) its table, and what waits in `spool` is sent. Fails with a
// one-line reason.
Result<std::unique_ptr<RecordTarget>> open_record_target(const std::string& target, const std::string& spool);
// Every --record target as one; fails with the reason when one cannot take
// records.
Result<std::unique_ptr<RecordTarget>> open_record_targets(const std::vector<std::string>& targets,
                                                          const std::string& spool);

}  // namespace updater::cli
