// Records in PostgreSQL, against a real server the test starts on a Unix
// socket in a folder of its own, as an unprivileged user (the server
// refuses to run as root): a station's records arrive as rows once each
// and in order, across an outage of the server in the middle of the run;
// a wrong password or a missing database is refused before the first
// board, without showing the password.

#ifdef UPDATER_RECORDS_DATABASE

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "support/cli_run.h"
#include "support/designs.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/trigger_buffer.h"

namespace updater::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::split_lines;
using updater::testing::TempFolder;
using updater::testing::TriggerBuffer;

constexpr const char* kPassword = "s3cret-Pw";

// The newest server programs Debian installed.
std::string server_programs() {
  std::string newest;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
    if (std::filesystem::exists(entry.path() / "bin" / "initdb") && entry.path().string() > newest)
      newest = entry.path().string();
  return newest.empty() ? "" : newest + "/bin";
}

// A server of the test's own, with the user "station" (password kPassword)
// and the database "line".
class Server {
 public:
  explicit Server(const TempFolder& folder) : dir_((folder.path() / "pg").string()) {
    bin_ = server_programs();
    if (bin_.empty()) return;
    // The server runs as "nobody" when the test runs as root: its folder is
    // that user's, and the folders above it may be passed through.
    std::filesystem::create_directories(dir_);
    ::chmod(folder.path().c_str(), 0755);
    std::ofstream(dir_ + "/password") << kPassword << "\n";
    if (::geteuid() == 0) {
      const std::string owner = "nobody:nogroup";
      if (as_user({"/bin/chown", "-R", owner, dir_}, false).exit_status != 0) return;
    }
    ok_ = as_user({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "station", "--pwfile=" + dir_ + "/password",
                   "--auth=scram-sha-256", "--locale=C", "-E", "UTF8", "--no-sync"})
              .exit_status == 0 &&
          start() && psql("postgres", "CREATE DATABASE line").exit_status == 0;
  }
  ~Server() {
    if (!bin_.empty()) as_user({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  bool ok() const { return ok_; }
  bool start() {
    return as_user({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/log", "-w", "-o",
                    "-k " + dir_ + " -c listen_addresses= -c fsync=off", "start"})
               .exit_status == 0;
  }
  bool stop() { return as_user({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"}).exit_status == 0; }

  std::string url(const std::string& password = kPassword, const std::string& database = "line") const {
    return "postgresql://station:" + password + "@/" + database + "?host=" + dir_;
  }
  // The rows a query gives, one line each, fields between '|'.
  std::vector<std::string> rows(const std::string& sql) const { return split_lines(psql("line", sql).out); }

 private:
  updater::testing::ProgramRun psql(const std::string& database, const std::string& sql) const {
    std::vector<std::string> environment = updater::testing::current_environment();
    environment.push_back(std::string("PGPASSWORD=") + kPassword);
    return updater::testing::run_program(
        {"/usr/bin/psql", "-X", "-q", "-At", "-h", dir_, "-U", "station", "-d", database, "-c", sql}, environment);
  }
  updater::testing::ProgramRun as_user(std::vector<std::string> args, bool unprivileged = true) const {
    if (unprivileged && ::geteuid() == 0) args.insert(args.begin(), {"/usr/sbin/runuser", "-u", "nobody", "--"});
    return updater::testing::run_program(std::move(args), updater::testing::current_environment());
  }

  std::string dir_;
  std::string bin_;
  bool ok_ = false;
};

class RecordDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server.ok()) GTEST_SKIP() << "no PostgreSQL server could be started (apt-get install postgresql)";
  }
  TempFolder folder;
  Server server{folder};
};

TEST_F(RecordDatabase, AWrongPasswordOrAMissingDatabaseIsRefusedBeforeTheFirstBoard) {
  struct Case {
    std::string url;
    const char* why;
  };
  const Case cases[] = {{server.url("not-the-" + std::string(kPassword)), "password authentication failed"},
                        {server.url(kPassword, "nope"), "database \"nope\" does not exist"}};
  for (const Case& c : cases) {
    const auto r = testing::run_cli({"--sim", "--record", c.url, "idcode"});
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_THAT(r.err, HasSubstr("usb-updater: cannot keep records: cannot connect to the records database "
                                 "postgresql://station:***@/"));
    EXPECT_THAT(r.err, HasSubstr(c.why));
    EXPECT_THAT(r.err, Not(HasSubstr("Connected")));
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(kPassword)));
  }
}

// Three boards, the second with a damaged DAT file; the server goes away
// after the first board and comes back after the second. Every record is
// in the records file and in the table, once each, in order, and the
// spool is empty at the end.
TEST_F(RecordDatabase, AStationsRecordsArriveOnceAndInOrderAcrossAnOutage) {
  const std::string present = folder.file("present");
  const std::string dat = folder.write("top.dat", tools::build_dat(updater::testing::small_design()));
  const std::vector<uint8_t> good = updater::testing::read_bytes(dat);
  std::vector<uint8_t> bad = good;
  bad[bad.size() / 2] ^= 0xFF;
  const std::string file = folder.file("records.jsonl");
  const std::string spool = folder.file("spool");
  const auto plug = [&](const char* serial) { std::ofstream(present) << "usb_serial=" << serial << "\n"; };
  const auto unplug = [&] { std::filesystem::remove(present); };
  bool stopped = false, started = false;

  TriggerBuffer watched({{"waiting for a programmer", [&] { plug("B1"); }},
                         {"waiting for sim:0.0 to leave", [&] { unplug(); stopped = server.stop(); folder.write("top.dat", bad); }},
                         {"waiting for a programmer", [&] { plug("B2"); }},
                         {"waiting for sim:0.1 to leave", [&] { unplug(); started = server.start(); folder.write("top.dat", good); }},
                         {"waiting for a programmer", [&] { plug("B3"); }},
                         {"waiting for sim:0.2 to leave", [] { std::raise(SIGINT); }}});
  std::ostringstream out;
  std::ostream err(&watched);
  const int status = testing::run_on({"--sim=" + std::string(updater::testing::kSmallPartOption) + ",present_file=" +
                                          present,
                                      "--record", file, "--record", server.url(), "--spool", spool, "--station",
                                      "program", dat},
                                     out, err);
  const std::string log = watched.str();
  EXPECT_EQ(status, kExitFailed) << log;
  ASSERT_TRUE(stopped && started) << log;
  EXPECT_THAT(log, HasSubstr("usb-updater: the database postgresql://station:***@/line?host="));
  EXPECT_THAT(log, HasSubstr("it waits in " + spool));
  EXPECT_THAT(log, HasSubstr("usb-updater: station: 3 boards: 2 passed, 1 failed"));
  EXPECT_THAT(log + out.str(), Not(HasSubstr(kPassword)));

  // The table holds what the file holds, each record once, in order.
  std::vector<std::string> from_file;
  for (const std::string& line : updater::testing::read_lines(file)) {
    const std::size_t at = line.find("\"id\":\"") + 6;
    from_file.push_back(line.substr(at, 32));
  }
  ASSERT_EQ(from_file.size(), 3u);
  const auto rows = server.rows("SELECT id, board, usb_serial, result, jsonb_array_length(steps) FROM "
                                "usb_updater_records ORDER BY received");
  ASSERT_EQ(rows.size(), 3u);
  const char* expected[] = {"|1|B1|success|2", "|2|B2|failed|2", "|3|B3|success|2"};
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], from_file[i] + expected[i]);
  EXPECT_EQ(server.rows("SELECT count(*), count(DISTINCT id) FROM usb_updater_records"),
            std::vector<std::string>{"3|3"});
  EXPECT_EQ(std::filesystem::file_size(spool), 0u);

  // `records` lists the table as the file.
  const auto listed = testing::run_cli({"records", server.url(), "--json"});
  EXPECT_EQ(listed.status, kExitOk) << listed.err;
  const auto from_table = split_lines(listed.out);
  ASSERT_EQ(from_table.size(), 3u);
  for (std::size_t i = 0; i < from_table.size(); ++i) EXPECT_THAT(from_table[i], HasSubstr(from_file[i]));
  EXPECT_THAT(testing::run_cli({"records", server.url(), "--serial", "B2"}).out, HasSubstr("  B2  049011CF  -  failed"));
  EXPECT_THAT(listed.err, Not(HasSubstr(kPassword)));
}

}  // namespace
}  // namespace updater::cli

#endif
