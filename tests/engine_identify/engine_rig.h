#pragma once
// A small stand-in FPGA made of fixed registers on a simulated TAP, and an
// engine wired straight to it. Each register captures the bytes a test puts
// in it and keeps what the engine shifted in at every Update-DR, so a test
// can both steer a routine and see what it sent.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "sim/tap.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace engine_test {

using updater::engine::Engine;

class FixedRegister final : public updater::sim::ShiftRegister {
 public:
  explicit FixedRegister(std::size_t length) : ShiftRegister(length) {}

  std::vector<uint8_t> capture_bytes;         // what Capture-DR loads
  std::vector<std::vector<uint8_t>> updates;  // what was shifted in, per Update-DR

 protected:
  std::vector<bool> captured() override { return updater::sim::bits_from_bytes(capture_bytes, length()); }
  void updated(const std::vector<bool>& bits) override { updates.push_back(updater::sim::bytes_from_bits(bits)); }
};

// Device IDCODEs used across the tests.
inline constexpr uint32_t kPlainFamilyA = 0x029121CF;     // no key checks
inline constexpr uint32_t kKeyCheckFamilyA = 0x023261CF;  // key checks, no row select
inline constexpr uint32_t kRowSelectFamilyA = 0x0253A1CF;
inline constexpr uint32_t kPlainFamilyB = 0x032141CF;
inline constexpr uint32_t kKeyCheckFamilyB = 0x0353A1CF;

struct FakeFpga {
  explicit FakeFpga(uint32_t idcode);

  updater::sim::Tap tap;
  std::vector<uint8_t> instructions;  // every instruction made current, in order

  FixedRegister program_mode{18};   // 0x80
  FixedRegister usercode{32};       // 0x0E
  FixedRegister urow{128};          // 0xA8
  FixedRegister from_address{3};    // 0x9F
  FixedRegister from_page{128};     // 0x93
  FixedRegister factory_select{3};  // 0xF9
  FixedRegister factory_row{128};   // 0xBF
  FixedRegister security{56};       // 0xA4
  FixedRegister passkey_match{128}; // 0x92
  FixedRegister aes_verify{128};    // 0x0A
  FixedRegister key_select{3};      // 0xAC
  FixedRegister aes_init{128};      // 0xDD
  FixedRegister nvm_address{35};    // 0xB8
  FixedRegister nvm_read{35};       // 0xB7
};

struct EngineRig {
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
  FakeFpga fpga;
  updater::testing::TapPort port{fpga.tap};
  updater::testing::RecordingHost host;
  updater::platform::VirtualClock clock;
  Engine engine{port, host, clock};
  std::vector<uint8_t> image;
};

// NVM block 0 segment tables (blocks 9, 10, 11): word counts and 22-bit
// start addresses packed back to back.
struct NvmSegment {
  uint32_t address;
  uint32_t words;
};
void set_nvm0_segments(updater::tools::DatBuilder& dat, const std::vector<NvmSegment>& segments);

}  // namespace engine_test
