#pragma once
// A small stand-in FPGA made of fixed registers on a simulated TAP, and an
// engine wired straight to it. Each register captures the bytes a test puts
// in it and keeps what the engine shifted in at every Update-DR, so a test
// can both steer a routine and see what it sent.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "sim/tap.h"
#include "support/engine_probe.h"
#include "support/stand_in_register.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace engine_test {

using Engine = updater::testing::EngineProbe;
using updater::testing::StandInRegister;

// Device IDCODEs used across the tests.
inline constexpr uint32_t kPlainFamilyA = 0x029121CF;     // no key checks
inline constexpr uint32_t kKeyCheckFamilyA = 0x023261CF;  // key checks, no row select
inline constexpr uint32_t kRowSelectFamilyA = 0x0253A1CF;
inline constexpr uint32_t kPlainFamilyB = 0x032141CF;
inline constexpr uint32_t kKeyCheckFamilyB = 0x0353A1CF;

// The device's registers on `tap`; each answers with its fixed
// `capture_bytes`.
struct FakeFpga {
  FakeFpga(updater::sim::Tap& tap, uint32_t idcode);

  updater::sim::Tap& tap;
  std::vector<uint8_t> instructions;  // every instruction made current, in order

  StandInRegister program_mode{18};     // 0x80
  StandInRegister usercode{32};         // 0x0E
  StandInRegister urow{128};            // 0xA8
  StandInRegister from_address{3};      // 0x9F
  StandInRegister from_page{128};       // 0x93
  StandInRegister factory_select{3};    // 0xF9
  StandInRegister factory_row{128};     // 0xBF
  StandInRegister security{56};         // 0xA4
  StandInRegister passkey_match{128};   // 0x92
  StandInRegister aes_verify{128};      // 0x0A
  StandInRegister key_select{3};        // 0xAC
  StandInRegister aes_init{128};        // 0xDD
  StandInRegister nvm_address{35};      // 0xB8
  StandInRegister nvm_read{35};         // 0xB7
};

struct EngineRig : updater::testing::EngineOnTap {
  explicit EngineRig(uint32_t idcode = kPlainFamilyA);

  // Loads an image as the entry would: the engine reads it in place.
  void load(const updater::tools::DatBuilder& dat);
  // Runs a whole job for `action`.
  uint8_t run(uint8_t action);
  // Loads `dat` (whose IDCODE defaults to the device's), resets the TAP and
  // identifies the device, as a job does before its checks.
  void identify(updater::tools::DatBuilder dat = {});
  // The instructions sent since the last clear.
  void clear_log() { fpga.instructions.clear(); }
  std::string text() const { return host.text(); }

  uint32_t idcode;
  FakeFpga fpga{tap, idcode};
};

// NVM block 0 segment tables (blocks 9, 10, 11): word counts and 22-bit
// start addresses packed back to back.
struct NvmSegment {
  uint32_t address;
  uint32_t words;
};
void set_nvm0_segments(updater::tools::DatBuilder& dat, const std::vector<NvmSegment>& segments);

}  // namespace engine_test
