/*
 * Splits the option text into a map and lets each board part take out the keys it knows. Taking
 * removes the pair, so whatever remains once all parts have read is unknown to them and shows up
 * in leftover(). The typed readers build on take() and answer bad text with a noted problem and
 * the caller's fallback.
 */
#include "sim/options.h"

#include <algorithm>
#include <cstdint>

#include "platform/number.h"

namespace updater::sim {

Result<KeyValues> KeyValues::parse(const std::string& text) {
  KeyValues kv;
  std::size_t start = 0;
  // With "a=1,b=2" (7 characters) `start` goes 0, 4, 8 and the loop ends.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(start, comma - start);
    // Empty items are skipped, so empty text, a doubled comma or a trailing one does no harm.
    if (!item.empty()) {
      const std::size_t eq = item.find('=');
      if (eq == std::string::npos || eq == 0)
        return Status::failure("simulated board option '" + item + "' is not of the form key=value");
      const std::string key = item.substr(0, eq);
      // One value per key: of two, neither would be clearly the one meant.
      if (kv.values_.count(key) != 0) return Status::failure("simulated board option " + key + " is given twice");
      // Only the first '=' splits, so a value may contain more of them, and "key=" stores an empty
      // value.
      kv.values_[key] = item.substr(eq + 1);
    }
    start = comma + 1;
  }
  return kv;
}

std::optional<std::string> KeyValues::take(const std::string& key) {
  // Recorded before the lookup, so absent keys are listed as well, each once.
  if (std::find(asked_.begin(), asked_.end(), key) == asked_.end()) asked_.push_back(key);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  // Copied first, because the erase destroys the stored string.
  std::string v = it->second;
  values_.erase(it);
  return v;
}

uint64_t KeyValues::take_number(const std::string& key, uint64_t fallback) {
  return take_number_in(key, fallback, 0, UINT64_MAX);
}

// The bounds are inclusive and the fallback is not checked against them, so a caller can pass one
// outside the range to recognise an absent or refused option.
uint64_t KeyValues::take_number_in(const std::string& key, uint64_t fallback, uint64_t min, uint64_t max) {
  const auto text = take(key);
  if (!text) return fallback;
  const std::optional<uint64_t> number = platform::parse_number(*text);
  if (!number) {
    note_problem("simulated board option " + key + "=" + *text + ": not a number");
    return fallback;
  }
  const uint64_t v = *number;
  if (v < min || v > max) {
    note_problem("simulated board option " + key + "=" + *text + ": expected a value from " + std::to_string(min) +
                 " to " + std::to_string(max));
    return fallback;
  }
  return v;
}

bool KeyValues::take_flag(const std::string& key, bool fallback) {
  const auto text = take(key);
  if (!text) return fallback;
  // The words match exactly, so "TRUE" is noted as a problem.
  if (*text == "1" || *text == "yes" || *text == "on" || *text == "true") return true;
  if (*text == "0" || *text == "no" || *text == "off" || *text == "false") return false;
  note_problem("simulated board option " + key + "=" + *text + ": expected 0 or 1");
  return fallback;
}

std::vector<std::string> KeyValues::leftover() const {
  std::vector<std::string> keys;
  for (const auto& [k, v] : values_) keys.push_back(k);
  return keys;
}

}  // namespace updater::sim
