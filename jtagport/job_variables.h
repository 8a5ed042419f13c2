#pragma once
// The variables in which the window leaves a job for the engine, and the
// three job hooks that hand it over.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace updater {

inline constexpr std::size_t kJobTextSize = 260;
using JobText = std::array<char, kJobTextSize>;

// Copies `text` into a whole zero-padded 260-byte block; false (and nothing
// copied) when it does not fit with its terminating NUL.
bool set_job_text(JobText& field, std::string_view text);

// The DAT file's path travels to the engine in var_file: at most 259 bytes
// of UTF-8. Fails when `path` does not fit, naming the limit.
Status dat_path_fits(std::string_view path);

struct JobVariables {
  int32_t run_flag = 0;  // 0 no job; 1 run the FPGA programming engine
  JobText var_action = make("-aprogram");
  JobText var_file = make("c:\\prj\\top.dat");
  std::string var_spifile;
  std::string var_updatefile;
  uint8_t jtag_enabled = 0;

  const char* get_action() const { return var_action.data(); }
  const char* get_filename() const { return var_file.data(); }
  // Returns run_flag and clears it in the same step.
  int32_t get_flag() {
    const int32_t flag = run_flag;
    run_flag = 0;
    return flag;
  }

  static JobText make(std::string_view text) {
    JobText field{};
    set_job_text(field, text);
    return field;
  }
};

}  // namespace updater
