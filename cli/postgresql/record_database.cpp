// Records in PostgreSQL, through libpq: one row per board run in a table
// the program makes when it is missing, the steps as JSONB. A record the
// database does not take because it cannot be reached waits in a spool
// file (the records file form) and goes to the database, in order, once it
// answers again. Each record's id is the table's key, and a record sent
// twice (sent, then the answer lost) is kept once.

#include "cli/record_database.h"

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

#include "platform/locked_append.h"

namespace updater::cli {

namespace {

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS usb_updater_records ("
    " id text PRIMARY KEY,"
    " time timestamptz NOT NULL,"
    " host text NOT NULL,"
    " board integer,"
    " programmer text,"
    " usb_serial text,"
    " firmware text,"
    " idcode text,"
    " chip_serial text,"
    " result text NOT NULL,"
    " cause text,"
    " seconds double precision,"
    " transfers bigint,"
    " steps jsonb NOT NULL,"
    " record jsonb NOT NULL,"
    " received timestamptz NOT NULL DEFAULT now())";

// The record is the one parameter; the server takes its fields apart, so no
// text of it ever becomes part of the statement.
constexpr const char* kInsert =
    "INSERT INTO usb_updater_records (id, time, host, board, programmer, usb_serial, firmware, idcode, chip_serial,"
    " result, cause, seconds, transfers, steps, record)"
    " SELECT r->>'id', (r->>'time')::timestamptz, r->>'host', (r->>'board')::integer, r->>'programmer',"
    " r->>'usb_serial', r->>'firmware', r->>'idcode', r->>'chip_serial', r->>'result', r->>'cause',"
    " (r->>'seconds')::double precision, (r->>'transfers')::bigint, r->'steps', r"
    " FROM (SELECT $1::jsonb AS r) AS given"
    " ON CONFLICT (id) DO NOTHING";

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;
using PgResult = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// The server's notices ("relation ... already exists, skipping") are no
// concern of the user's.
void ignore_notice(void*, const char*) {}

// libpq's message on one line, without its trailing line end.
std::string message_of(PGconn* connection) {
  std::string text = PQerrorMessage(connection);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

class RecordDatabase final : public RecordTarget {
 public:
  RecordDatabase(std::string url, std::string spool)
      : url_(std::move(url)), spool_(std::move(spool)), connection_(nullptr, PQfinish) {}

  // Connects and makes the table; fails with the reason.
  Status open() {
    connection_.reset(PQconnectdb(url_.c_str()));
    if (connection_) PQsetNoticeProcessor(connection_.get(), ignore_notice, nullptr);
    if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK)
      return Status::failure("cannot connect to the records database " + name() + ": " +
                             (connection_ ? message_of(connection_.get()) : "out of memory"));
    const PgResult made(PQexec(connection_.get(), kCreateTable), PQclear);
    if (PQresultStatus(made.get()) != PGRES_COMMAND_OK)
      return Status::failure("cannot make the table usb_updater_records in " + name() + ": " +
                             message_of(connection_.get()));
    // What does not go now waits in the spool for the next record.
    static_cast<void>(send_spool());
    return {};
  }

  KeptRecord keep(const std::string& record) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    Status sent = send_spool();
    if (sent) sent = insert(record);
    if (sent) return {};
    const std::string& why = sent.cause();
    // Not taken now: the record waits in the spool, after those before it.
    if (const Status spooled = platform::append_line_locked(spool_, record); !spooled)
      return {Status::failure("the database " + name() + " did not take the record (" + why +
                              ") and the spool failed: " + spooled.cause()),
              ""};
    return {Status(), "the database " + name() + " did not take the record (" + why + "); it waits in " + spool_ +
                          " and goes to the database once it answers"};
  }

  std::string name() const override { return without_password(url_); }

 private:
  // Makes sure the connection is up, connecting again if it was lost.
  Status connected() {
    if (connection_ && PQstatus(connection_.get()) == CONNECTION_OK) return {};
    if (connection_)
      PQreset(connection_.get());
    else
      connection_.reset(PQconnectdb(url_.c_str()));
    if (connection_) PQsetNoticeProcessor(connection_.get(), ignore_notice, nullptr);
    if (connection_ && PQstatus(connection_.get()) == CONNECTION_OK) return {};
    return Status::failure(connection_ ? message_of(connection_.get()) : "out of memory");
  }

  // One record in one statement, its own transaction.
  Status insert(const std::string& record) {
    if (Status up = connected(); !up) return up;
    const char* values[] = {record.c_str()};
    PgResult result(PQexecParams(connection_.get(), kInsert, 1, nullptr, values, nullptr, nullptr, 0), PQclear);
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return {};
    const Status refused = Status::failure(message_of(connection_.get()));
    // A lost connection is seen at the next call; one more try at once
    // after connecting again.
    if (PQstatus(connection_.get()) == CONNECTION_OK) return refused;
    if (Status up = connected(); !up) return up;
    result.reset(PQexecParams(connection_.get(), kInsert, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return {};
    return Status::failure(message_of(connection_.get()));
  }

  // Sends what the spool holds, in order; the spool is emptied once all of
  // it went through. A record sent before (the answer to it lost) is kept
  // once: its id is there already. A damaged line (a power cut) is no
  // record and is dropped with the rest.
  Status send_spool() {
    return platform::take_lines_locked(spool_, [&](const std::vector<std::string>& lines) {
      for (const std::string& line : lines) {
        if (!nlohmann::json::accept(line)) continue;
        if (Status sent = insert(line); !sent) return sent;
      }
      return Status();
    });
  }

  std::string url_;
  std::string spool_;
  Connection connection_;
  std::mutex mutex_;
};

}  // namespace

bool has_record_database() { return true; }

Result<std::vector<std::string>> read_database_records(const std::string& url) {
  const Connection connection(PQconnectdb(url.c_str()), PQfinish);
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK)
    return Status::failure("cannot connect to the records database " + without_password(url) + ": " +
                           (connection ? message_of(connection.get()) : "out of memory"));
  PQsetNoticeProcessor(connection.get(), ignore_notice, nullptr);
  const PgResult result(PQexec(connection.get(), "SELECT record::text FROM usb_updater_records ORDER BY received, time"),
                      PQclear);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
    return Status::failure("cannot read the records of " + without_password(url) + ": " + message_of(connection.get()));
  std::vector<std::string> records;
  for (int row = 0; row < PQntuples(result.get()); ++row) records.emplace_back(PQgetvalue(result.get(), row, 0));
  return records;
}

Result<std::unique_ptr<RecordTarget>> open_record_database(const std::string& url, const std::string& spool) {
  auto database = std::make_unique<RecordDatabase>(url, spool);
  if (Status opened = database->open(); !opened) return opened;
  return std::unique_ptr<RecordTarget>(std::move(database));
}

}  // namespace updater::cli
