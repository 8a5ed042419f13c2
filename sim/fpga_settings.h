#pragma once
// What can be configured about the simulated FPGA: the part's answers, the
// state of a fresh device, how long operations stay busy, and the faults that
// make each failure of a programming run reachable. Parsed from the board's
// --sim options; tests may also change the fields directly at any time.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/cipher.h"
#include "sim/options.h"

namespace updater::sim {

// A busy count that never runs out.
constexpr int64_t kBusyForever = -1;

enum class UrowFault : uint8_t { None, Status, Readback };

struct FpgaSettings {
  // ---- answers of the part ----
  std::optional<uint32_t> usercode;  // USERCODE; by default the programmed SILSIG
  std::array<uint8_t, 16> factory_row = {'F', 'S', 'N', '-', '0', '0', 0x00, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // On the row-select part: rows need the row-group select vector. Kept in
  // factory row byte 6 bits 4 to 6 (all clear = needed).
  bool row_select = true;
  bool dual_key = false;
  bool entry_fail = false;      // the 18-bit capture after 0x80 lacks bits 16 and 17
  bool key_test_fail = false;   // the dual key test answers "failed"
  bool passkey_reject = false;  // the pass key match never succeeds

  // ---- a fresh device (given explicitly, these also replace what a board
  // folder held) ----
  std::optional<cipher::Key> aes_key;
  std::optional<cipher::Key> pass_key;
  std::optional<uint32_t> user_lock;   // raw lock bits of the security register
  std::optional<uint32_t> silsig;
  std::optional<char> calibration;     // marker "C" + this letter at NVM page 2098

  // ---- busy time, in status reads ----
  int64_t status_busy = 0;  // after each operation
  int64_t erase_busy = 1;   // after an erase
  int64_t nvm_busy = 1;     // after an NVM address or NVM page program

  // ---- faults ----
  std::optional<uint32_t> row_fail;       // programming this row fails
  std::optional<uint32_t> verify_fail;    // verifying this row finds a difference
  std::optional<uint32_t> auth_fail_row;  // encrypted data of this row fails authentication
  UrowFault urow_fault = UrowFault::None;
  std::optional<uint8_t> flashrom_fail;   // this FlashROM page never verifies
  bool security_fail = false;             // the security register reads back with its SILSIG bit 0 changed

  // Takes the FPGA's keys from `kv`; a bad value is noted there.
  static FpgaSettings from_options(KeyValues& kv);
  static const char* help();
};

}  // namespace updater::sim
