#pragma once
// An engine wired straight to a stand-in FPGA made of small registers on a
// simulated TAP: enough device behaviour (status, UROW, security register, a
// paged NVM) for the programming routines to run, and a record of what each
// register was sent, so a test can steer a routine and see its traffic.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "support/engine_probe.h"
#include "support/stand_in_register.h"
#include "support/tap_port.h"
#include "tools/dat_builder.h"

namespace program_test {

using Engine = updater::testing::EngineProbe;
using updater::testing::StandInRegister;

inline constexpr uint32_t kFamilyADevice = 0x029121CF;  // 1244 rows, 2 blocks
inline constexpr uint32_t kFamilyBDevice = 0x032141CF;
inline constexpr uint32_t kRowSelectDevice = 0x0253A1CF;

struct ProgramRig : updater::testing::EngineOnTap {
  // A device of `rows` rows of `blocks` column blocks, family A or B.
  explicit ProgramRig(uint32_t rows = 4, uint8_t blocks = 1, bool family_b = false);

  // Loads the image in place and takes its support flags, as a job does.
  void load(const updater::tools::DatBuilder& dat);
  StandInRegister& reg(uint8_t instruction) { return *regs.at(instruction); }
  // How many times `instruction` was made current.
  std::size_t count(uint8_t instruction) const;

  // Status reads answer busy while the last instruction other than the
  // status read itself is `busy_after` (0: never busy).
  uint8_t busy_after = 0;
  uint8_t status_value = 0x01;  // what a busy status reads
  uint32_t status_reads = 0;

  std::vector<uint8_t> instructions;
  std::map<uint8_t, std::unique_ptr<StandInRegister>> regs;

  // Device memories of the stand-in.
  std::vector<uint8_t> urow = std::vector<uint8_t>(16, 0xFF);
  std::vector<uint8_t> security_register = std::vector<uint8_t>(7, 0);
  std::map<uint32_t, uint32_t> nvm;  // word address (page * 32 + word) -> word
  std::vector<uint8_t> nvm_access;   // access value of each page program

 private:
  StandInRegister& add(uint8_t instruction, std::size_t length);
  uint8_t last_command = 0;
  uint32_t nvm_pointer = 0;
  std::vector<uint32_t> nvm_pending;
};

// Bytes 0, 1, 2, ... of the given length.
std::vector<uint8_t> counting_bytes(std::size_t n, uint8_t first = 0);

// NVM tables of block n: segment word counts, the count, packed 22-bit start
// addresses, data words and the 3-bit access fields.
struct NvmSegment {
  uint32_t address;
  uint32_t words;
  uint8_t access = 0;
};
void set_nvm_block(updater::tools::DatBuilder& dat, uint8_t n, const std::vector<NvmSegment>& segments,
                   const std::vector<uint32_t>& words);

}  // namespace program_test
