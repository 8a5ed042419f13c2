#pragma once
// Stand-ins that cost nothing, for timing the host's own work: a programmer
// that accepts every request and answers zeros (an idle flash, TDO low), and
// a reporter that drops everything.

#include <algorithm>
#include <span>
#include <string_view>

#include "platform/hid.h"
#include "platform/reporter.h"

namespace updater::bench {

class NullDevice final : public platform::HidDevice {
 public:
  const platform::HidDeviceInfo& info() const override { return info_; }
  std::size_t output_report_length() override { return platform::kRequestSize; }
  bool set_output_report(std::span<const uint8_t>) override { return true; }
  bool get_input_report(std::span<uint8_t> buffer) override {
    std::fill(buffer.begin() + 1, buffer.end(), uint8_t{0});
    return true;
  }

 private:
  platform::HidDeviceInfo info_{"null", 0, platform::kProductIdProgrammer, "null", ""};
};

class NullReporter final : public platform::Reporter {
 public:
  void add_line(std::string_view) override {}
  void printf(std::string_view) override {}
  void printf_(std::string_view) override {}
  void replace_last_line(std::string_view) override {}
  void status(std::string_view) override {}
  void progress_bar(int) override {}
  void error(int) override {}
};

}  // namespace updater::bench
