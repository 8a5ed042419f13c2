#pragma once
// The simulated FPGA on its own TAP, driven by a real engine through a port
// wired straight to the TAP, or by hand-made scans.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sim/fpga_core.h"
#include "sim/tap.h"
#include "support/tap_port.h"
#include "tools/dat_design.h"

namespace sim_fpga_test {

using updater::sim::FpgaCore;
using updater::sim::FpgaSettings;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSmallA = 0x049011CF;     // 625 rows x 2 blocks, family A
constexpr uint32_t kSmallB = 0x031921CF;     // 1244 rows x 3 blocks, family B
constexpr uint32_t kKeyCheckA = 0x023261CF;  // 3444 rows x 6 blocks, key check part
constexpr uint32_t kRowSelect = 0x0253A1CF;  // 5644 rows x 10 blocks

struct FpgaRig : updater::testing::EngineOnTap {
  explicit FpgaRig(uint32_t idcode = kSmallA, FpgaSettings settings = {});

  updater::sim::FpgaMemory& memory() { return core.memory(); }

  // Runs one engine job ("program", "verify", ...) on the DAT image `dat`;
  // the engine's error code.
  int run(const std::string& action, const Bytes& dat);
  std::string log() const { return host.text(); }

  // ---- hand-made scans ----
  void reset();                             // Test-Logic-Reset, then Run-Test/Idle
  void instruction(uint8_t op);             // to Run-Test/Idle through Update-IR
  Bytes write(std::size_t bits, const Bytes& data, int idle = 3);  // captures while shifting
  Bytes read(std::size_t bits);             // zeros in, through Pause-DR back to Run-Test/Idle
  void idle(int clocks);
  uint8_t ir_capture();                     // shifts BYPASS and returns the captured IR bits

  FpgaCore core;

 private:
  void clock_tms(bool tms, bool tdi = false);
  bool clock_capture(bool tms, bool tdi);
};

// A design for `idcode` from `options` (idcode taken from the argument).
updater::tools::Design design_for(uint32_t idcode, updater::tools::DesignOptions options = {});

}  // namespace sim_fpga_test
