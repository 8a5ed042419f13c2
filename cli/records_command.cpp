#include "cli/records_command.h"

#include <fstream>
#include <optional>
#include <ostream>

#include "cli/exit_codes.h"
#include "cli/record.h"
#include "cli/record_database.h"
#include "cli/record_target.h"
#include "platform/file_errors.h"
#include "platform/file_path.h"
#include "platform/utc_time.h"

namespace updater::cli {

namespace {

struct Filters {
  std::string source;
  std::optional<std::chrono::system_clock::time_point> since;
  std::string since_text;
  std::string serial;
  std::string outcome;
};

Result<Filters> parse(const std::vector<std::string>& args) {
  Filters f;
  std::vector<std::string> sources;
  for (const std::string& arg : args) {
    const auto value = [&](const char* name) -> std::optional<std::string> {
      const std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) != 0) return std::nullopt;
      return arg.substr(prefix.size());
    };
    if (const auto since = value("--since")) {
      f.since = platform::parse_utc_time(*since);
      f.since_text = *since;
      if (!f.since)
        return Status::failure("--since " + *since + ": expected a UTC time such as 2025-05-01 or 2025-05-01T12:30");
    } else if (const auto serial = value("--serial")) {
      f.serial = *serial;
    } else if (const auto outcome = value("--outcome")) {
      f.outcome = *outcome;
      if (f.outcome != "success" && f.outcome != "failed" && f.outcome != "stopped")
        return Status::failure("--outcome " + f.outcome + ": expected success, failed or stopped");
    } else {
      sources.push_back(arg);
    }
  }
  if (sources.size() != 1)
    return Status::failure(sources.empty() ? "a records file or a postgresql:// URL is needed"
                                           : "unexpected argument '" + sources[1] + "'");
  f.source = sources.front();
  return f;
}

bool matches(const RecordSummary& r, const Filters& f) {
  if (f.since) {
    const auto time = platform::parse_utc_time(r.time);
    if (!time || *time < *f.since) return false;
  }
  if (!f.serial.empty() && r.usb_serial != f.serial && r.chip_serial != f.serial) return false;
  return f.outcome.empty() || r.result == f.outcome;
}

std::string or_none(const std::string& text) { return text.empty() ? "-" : text; }

// "TIME  HOST  PROGRAMMER  USB-SERIAL  IDCODE  CHIP-SERIAL  RESULT  STEPS".
std::string listing_line(const RecordSummary& r) {
  const std::string result = r.result == "failed" && !r.cause.empty() ? "failed: " + r.cause : r.result;
  return r.time + "  " + or_none(r.host) + "  " + or_none(r.path) + "  " + or_none(r.usb_serial) + "  " +
         or_none(r.idcode) + "  " + or_none(r.chip_serial) + "  " + result + "  " + r.steps;
}

}  // namespace

Status records_args(const std::vector<std::string>& args) { return parse(args).status(); }

int run_records(const std::vector<std::string>& args, bool json, std::ostream& out, std::ostream& err) {
  const Result<Filters> parsed = parse(args);
  if (!parsed) {
    err << "usb-updater: records: " << parsed.cause() << "\n";
    return kExitUsage;
  }
  const Filters& f = *parsed;
  std::vector<std::string> lines;
  std::string name = f.source;
  if (is_database_url(f.source)) {
    name = without_password(f.source);
    Result<std::vector<std::string>> read = read_database_records(f.source);
    if (!read) {
      err << "usb-updater: records: " << read.cause() << "\n";
      return kExitFailed;
    }
    lines = std::move(*read);
  } else {
    std::ifstream in(platform::file_path(f.source), std::ios::binary);
    if (!in) {
      err << "usb-updater: records: cannot read " << f.source << ": " << platform::open_failure_text(f.source) << "\n";
      return kExitFailed;
    }
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  int shown = 0, damaged = 0;
  for (const std::string& line : lines) {
    const std::optional<RecordSummary> record = parse_record(line);
    if (!record) {
      ++damaged;
      continue;
    }
    if (!matches(*record, f)) continue;
    out << (json ? line : listing_line(*record)) << "\n";
    ++shown;
  }
  out.flush();
  err << "usb-updater: records: " << shown << " of " << (lines.size() - static_cast<std::size_t>(damaged))
      << " records in " << name;
  if (damaged) err << "; " << damaged << (damaged == 1 ? " line is" : " lines are") << " no record (damaged), skipped";
  err << "\n";
  if (!out) {
    err << "usb-updater: error: writing to standard output failed\n";
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace updater::cli
