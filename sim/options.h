#pragma once
// The simulated board's option text: comma-separated key=value pairs, as in
// "mode=jtag,fw=4,idcode=0x023261CF,board=/tmp/b". Each part of the board
// takes the keys it knows; keys nobody took are an error.
//
// A value that does not do is noted as the reading's problem, and the
// parts read on: every part still asks for its keys (so asked() lists them
// all), and of several problems the last one noted is the one told.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace updater::sim {

class KeyValues {
 public:
  // The pairs of `text`; a failure for a malformed item.
  static Result<KeyValues> parse(const std::string& text);
  void set(const std::string& key, const std::string& value) { values_[key] = value; }

  std::optional<std::string> take(const std::string& key);
  // Numbers in decimal or with a 0x prefix. A malformed number is noted as
  // a problem and gives the default.
  uint64_t take_number(const std::string& key, uint64_t fallback);
  // As take_number, and a value outside [min, max] is noted too.
  uint64_t take_number_in(const std::string& key, uint64_t fallback, uint64_t min, uint64_t max);
  bool take_flag(const std::string& key, bool fallback);

  // Notes why a value a part took does not do.
  void note_problem(std::string cause) { problem_ = std::move(cause); }
  // How the reading went: the last problem noted, or success.
  Status status() const { return problem_ ? Status::failure(*problem_) : Status(); }

  // Keys that nobody took.
  std::vector<std::string> leftover() const;
  // Every key a part asked for, given or not, in the order first asked:
  // the keys the parts know.
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> asked_;
  std::optional<std::string> problem_;
};

}  // namespace updater::sim
