#pragma once
// The simulated board's option text: comma-separated key=value pairs, as in
// "mode=jtag,fw=4,idcode=0x023261CF,board=/tmp/b". Each part of the board
// takes the keys it knows; keys nobody took are an error.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace updater::sim {

class KeyValues {
 public:
  // False with a message in `error` for a malformed item.
  bool parse(const std::string& text, std::string& error);
  void set(const std::string& key, const std::string& value) { values_[key] = value; }

  std::optional<std::string> take(const std::string& key);
  // Numbers in decimal or with a 0x prefix. A malformed number sets `error`
  // and gives the default.
  uint64_t take_number(const std::string& key, uint64_t fallback, std::string& error);
  // As take_number, and a value outside [min, max] sets `error` too.
  uint64_t take_number_in(const std::string& key, uint64_t fallback, uint64_t min, uint64_t max,
                          std::string& error);
  bool take_flag(const std::string& key, bool fallback, std::string& error);

  // Keys that nobody took.
  std::vector<std::string> leftover() const;
  // Every key a part asked for, given or not, in the order first asked:
  // the keys the parts know.
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> asked_;
};

}  // namespace updater::sim
