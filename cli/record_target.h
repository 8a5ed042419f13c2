#pragma once
// Where the records of board runs go (--record TARGET): a file of JSON
// lines by default, or a PostgreSQL database for a "postgresql://" or
// "postgres://" URL, where the build has libpq.

#include <memory>
#include <string>

namespace updater::cli {

class RecordTarget {
 public:
  virtual ~RecordTarget() = default;
  // Keeps one record (one line of JSON) for good before it returns; false
  // with the reason in `error`. Safe to call from several threads at once.
  virtual bool keep(const std::string& record, std::string& error) = 0;
  // The target as messages name it, without a password.
  virtual std::string name() const = 0;
};

// The records file: each record one line, appended under the file's lock
// and synced to the disk.
class RecordFile final : public RecordTarget {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) {}
  bool keep(const std::string& record, std::string& error) override;
  std::string name() const override { return path_; }

 private:
  std::string path_;
};

// True for a database URL rather than a file name.
bool is_database_url(const std::string& target);

// A URL with its password (and any password=... parameter) hidden, for
// messages: "postgresql://station:***@db/line".
std::string without_password(const std::string& url);

// Opens the target and checks that it takes records, before the first
// board: the file can be appended to, the database answers and has (or
// now has) its table. Null with a one-line reason in `error`.
std::unique_ptr<RecordTarget> open_record_target(const std::string& target, std::string& error);

}  // namespace updater::cli
