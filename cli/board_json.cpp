/*
 * Builds one line of JSON for a board's run by joining text fragments in a fixed order. The board
 * object comes first, then the values gathered from its steps, then an object for each step that
 * ran. Board and step share the same helpers, so result words, null reasons and second counts look
 * alike at both levels.
 */
#include "cli/board_json.h"

#include <cstdio>

#include "cli/device_list.h"

namespace updater::cli {

namespace {

// Empty text becomes a bare null, without quotes, so a reader can tell a missing value from a
// string.
std::string null_or(const std::string& text) { return text.empty() ? "null" : json_string(text); }

std::string seconds_number(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

uint64_t transfer_count(const LinkCounters& t) { return t.requests + t.replies; }

// ", \"idcode\": \"023261CF\"" for each value read.
std::string values_json(const std::vector<StepResult>& results) {
  // Each pair brings its own leading comma, so this text can only follow an existing member; no
  // values add nothing.
  std::string json;
  for (const auto& [name, value] : values_read(results)) json += ", " + json_string(name) + ": " + json_string(value);
  return json;
}

std::string step_json(const StepResult& r) {
  const Outcome& o = r.outcome.outcome;
  std::vector<StepResult> one{r};
  return "{\"command\": " + json_string(step_text(r.step)) + ", \"result\": " + json_string(result_word(o)) +
         ", \"reason\": " + null_or(o.cause) +
         ", \"seconds\": " + seconds_number(std::chrono::duration<double>(r.elapsed).count()) +
         ", \"transfers\": " + std::to_string(transfer_count(r.transfers)) + values_json(one) + "}";
}

}  // namespace

std::string short_name(const platform::HidDeviceInfo& info) {
  const std::string& path = info.path;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* result_word(const Outcome& outcome) {
  if (outcome.succeeded()) return "success";
  return outcome.stopped() ? "stopped" : "failed";
}

std::string board_json(const BoardReport& report) {
  const Outcome& o = report.outcome.outcome;
  std::string reason = o.cause;
  // A stopped run reports where it stopped instead of its cause, if that place is known.
  if (o.stopped() && !report.outcome.stopped_at.empty()) reason = "at " + report.outcome.stopped_at;
  std::string json = "{\"programmer\": " + null_or(short_name(report.info)) + ", \"path\": " +
                     null_or(report.info.path) + ", \"serial_number\": " + null_or(report.info.serial_number) +
                     ", \"result\": " + json_string(result_word(o)) + ", \"reason\": " + null_or(reason) +
                     ", \"seconds\": " + seconds_number(report.seconds) +
                     ", \"transfers\": " + std::to_string(transfer_count(report.transfers));
  if (report.steps) json += values_json(*report.steps);
  // Depends on the steps planned, not those run: three planned and one run still gives an array,
  // with one entry.
  if (report.steps && report.total_steps > 1) {
    json += ", \"steps\": [";
    for (std::size_t i = 0; i < report.steps->size(); ++i) json += (i ? ", " : "") + step_json((*report.steps)[i]);
    json += "]";
  }
  return json + "}";
}

}  // namespace updater::cli
