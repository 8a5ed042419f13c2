#include "cli/record.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>

#include "app/mainform.h"
#include "cli/board_json.h"
#include "cli/file_pattern.h"
#include "platform/file_path.h"
#include "platform/host.h"
#include "platform/sha256.h"
#include "platform/utc_time.h"

namespace updater::cli {

namespace {

using Json = nlohmann::ordered_json;

Json text_or_null(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

double rounded_seconds(double seconds) { return static_cast<double>(static_cast<int64_t>(seconds * 1000 + 0.5)) / 1000; }

// 128 random bits in hex.
std::string random_id() {
  std::random_device device;
  std::string id;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    id += part;
  }
  return id;
}

// The file a step read or wrote: its name as given, size and digest; null
// when it has none, or when it is not there (a read that failed).
Json file_facts(const StepResult& r) {
  std::vector<std::string> files = input_files(*r.step.command, r.step.args);
  for (const std::string& written : written_files({r.step})) files.push_back(written);
  if (files.empty()) return nullptr;
  const std::string& file = files.back();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::file_path(file), ec)) return Json{{"name", file}, {"size", nullptr}, {"sha256", nullptr}};
  const Result<std::string> digest = platform::file_sha256(file);
  const uint64_t size = std::filesystem::file_size(platform::file_path(file), ec);
  return Json{{"name", file}, {"size", ec ? Json(nullptr) : Json(size)}, {"sha256", text_or_null(digest ? *digest : "")}};
}

uint64_t transfer_count(const LinkCounters& t) { return t.requests + t.replies; }

std::string value_of(const std::vector<StepResult>& results, const std::string& name) {
  for (const auto& [key, value] : values_read(results))
    if (key == name) return value;
  return "";
}

std::string string_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

std::string record_line(const RunFacts& facts) {
  static const std::vector<StepResult> none;
  const std::vector<StepResult>& steps = facts.steps ? *facts.steps : none;
  const Outcome& o = facts.outcome.outcome;
  std::string cause = o.cause;
  if (o.stopped() && !facts.outcome.stopped_at.empty()) cause = "at " + facts.outcome.stopped_at;

  Json record;
  record["id"] = random_id();
  record["time"] = platform::utc_time_text(facts.started);
  record["host"] = platform::host_name();
  if (facts.board) record["board"] = facts.board;
  const platform::HidDeviceInfo info = facts.connection ? facts.connection->info : platform::HidDeviceInfo{};
  record["programmer"] = text_or_null(info.path);
  record["usb_serial"] = text_or_null(info.serial_number);
  record["firmware"] =
      facts.connection ? Json(version_label(facts.connection->mode, facts.connection->version)) : Json(nullptr);
  record["idcode"] = text_or_null(value_of(steps, "idcode"));
  record["chip_serial"] = text_or_null(value_of(steps, "chip_serial"));
  record["result"] = result_word(o);
  record["cause"] = text_or_null(o.succeeded() ? "" : cause);
  record["seconds"] = rounded_seconds(facts.seconds);
  record["transfers"] = transfer_count(facts.transfers);
  Json list = Json::array();
  for (const StepResult& r : steps) {
    const Outcome& s = r.outcome.outcome;
    Json step;
    step["command"] = r.step.command->name;
    step["args"] = r.step.args;
    step["file"] = file_facts(r);
    step["result"] = result_word(s);
    step["cause"] = text_or_null(s.succeeded() ? "" : s.cause);
    if (r.step.command->reads) step[r.step.command->reads] = text_or_null(s.value);
    step["transfers"] = transfer_count(r.transfers);
    step["seconds"] = rounded_seconds(std::chrono::duration<double>(r.elapsed).count());
    list.push_back(std::move(step));
  }
  // The steps that did not run, after a failure.
  record["steps"] = std::move(list);
  record["steps_not_run"] = facts.total_steps > steps.size() ? facts.total_steps - steps.size() : 0;
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<RecordSummary> parse_record(const std::string& line) {
  const Json record = Json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("id") || !record.contains("time"))
    return std::nullopt;
  RecordSummary summary;
  summary.id = string_at(record, "id");
  summary.time = string_at(record, "time");
  summary.host = string_at(record, "host");
  summary.path = string_at(record, "programmer");
  summary.usb_serial = string_at(record, "usb_serial");
  summary.idcode = string_at(record, "idcode");
  summary.chip_serial = string_at(record, "chip_serial");
  summary.result = string_at(record, "result");
  summary.cause = string_at(record, "cause");
  const auto steps = record.find("steps");
  if (steps != record.end() && steps->is_array()) {
    for (const Json& step : *steps) {
      if (!step.is_object()) continue;
      std::string text = string_at(step, "command");
      const auto args = step.find("args");
      if (args != step.end() && args->is_array())
        for (const Json& a : *args)
          if (a.is_string()) text += " " + a.get<std::string>();
      summary.steps += (summary.steps.empty() ? "" : " + ") + text;
    }
  }
  return summary;
}

}  // namespace updater::cli
