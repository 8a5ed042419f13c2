#pragma once
// The record of one board run: when and where it ran, which programmer and
// board, what each step did with which file, and how it ended. A record is
// one JSON object on one line, the same in a records file, in the spool of
// a database and in the database's table.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/programmer_session.h"
#include "cli/steps.h"

namespace updater::cli {

// What a run gives its record.
struct RunFacts {
  std::chrono::system_clock::time_point started;
  std::optional<Connection> connection;  // none when no programmer was found
  const std::vector<StepResult>* steps = nullptr;
  std::size_t total_steps = 0;
  CommandOutcome outcome;
  LinkCounters transfers;
  double seconds = 0;
  std::size_t board = 0;  // a station's board count; 0 outside a station
};

// The record as one line of JSON, with a fresh random id that tells it from
// every other record (a database keeps each id once). The files the steps
// read or wrote are named with their size and SHA-256 digest.
std::string record_line(const RunFacts& facts);

// A record read back, for listing and for the filters of `records`.
struct RecordSummary {
  std::string id;
  std::string time;
  std::string host;
  std::string path;
  std::string usb_serial;
  std::string idcode;
  std::string chip_serial;
  std::string result;
  std::string cause;
  std::string steps;  // "program top.dat + chip-serial"
};

// Reads one line of a records file; nullopt for a line that is no record
// (a damaged last line).
std::optional<RecordSummary> parse_record(const std::string& line);

}  // namespace updater::cli
