/*
 * Turns the board's key=value options into an FpgaSettings, and holds the help text for the same
 * keys. from_options() pulls its keys out of the shared KeyValues, mostly through small local
 * helpers that take a key, parse it and hand back a value or a fallback. Bad text never interrupts
 * the reading: it is noted in the KeyValues and the next key is read. The returned settings
 * therefore carry no sign of failure, and a caller has to look at kv.status() afterwards.
 */
#include "sim/fpga_settings.h"

#include "platform/number.h"

namespace updater::sim {

namespace {

// An absent key and a malformed value both give nullopt; only the problem noted in `kv` tells them
// apart.
std::optional<uint32_t> take_u32(KeyValues& kv, const std::string& key) {
  const auto text = kv.take(key);
  if (!text) return std::nullopt;
  const std::optional<uint64_t> v = platform::parse_number(*text, 0xFFFFFFFFu);
  if (!v) {
    kv.note_problem("simulated board option " + key + "=" + *text + ": not a 32-bit number");
    return std::nullopt;
  }
  // The bound handed to the parser is what lets this cast keep the whole value.
  return static_cast<uint32_t>(*v);
}

// The count comes back signed so that "never" can share the type: "5" gives 5, "never" gives
// kBusyForever (-1), and "x" notes a problem and gives `fallback`.
int64_t take_busy(KeyValues& kv, const std::string& key, int64_t fallback) {
  const auto text = kv.take(key);
  if (!text) return fallback;
  if (*text == "never") return kBusyForever;
  const std::optional<uint64_t> v = platform::parse_number(*text, 1000000000u);
  if (!v) {
    kv.note_problem("simulated board option " + key + "=" + *text + ": expected a count or never");
    return fallback;
  }
  return static_cast<int64_t>(*v);
}

std::optional<cipher::Key> take_key(KeyValues& kv, const std::string& key) {
  const auto text = kv.take(key);
  if (!text) return std::nullopt;
  auto k = cipher::parse_key(*text);
  // A failed parse leaves `k` empty, so the return below serves both outcomes.
  if (!k) kv.note_problem("simulated board option " + key + "=" + *text + ": expected 32 hex digits");
  return k;
}

}  // namespace

// The order of the reads decides which error is told: with both usercode and urow_fail malformed,
// the later urow_fail replaces the earlier note.
FpgaSettings FpgaSettings::from_options(KeyValues& kv) {
  FpgaSettings s;
  s.usercode = take_u32(kv, "usercode");
  // The factory row is not optional, so it is overwritten only by a key that parsed; otherwise the
  // default bytes stay.
  if (auto fsn = take_key(kv, "fsn")) s.factory_row = *fsn;
  // Passing the field's current value as the fallback keeps each default in one place, the member
  // initialiser.
  s.row_select = kv.take_flag("row_select", s.row_select);
  s.dual_key = kv.take_flag("dual_key", s.dual_key);
  s.entry_fail = kv.take_flag("entry_fail", s.entry_fail);
  s.key_test_fail = kv.take_flag("key_test_fail", s.key_test_fail);
  s.passkey_reject = kv.take_flag("passkey_reject", s.passkey_reject);

  // These stay optional so that "not given" differs from a given value of zero.
  s.aes_key = take_key(kv, "aes_key");
  s.pass_key = take_key(kv, "pass_key");
  s.user_lock = take_u32(kv, "lock");
  s.silsig = take_u32(kv, "silsig");
  if (auto text = kv.take("calibrated")) {
    // An empty value is refused too, as its size is 0.
    if (text->size() == 1)
      s.calibration = (*text)[0];
    else
      kv.note_problem("simulated board option calibrated=" + *text + ": expected one letter");
  }

  s.status_busy = take_busy(kv, "status_busy", s.status_busy);
  s.erase_busy = take_busy(kv, "erase_busy", s.erase_busy);
  s.nvm_busy = take_busy(kv, "nvm_busy", s.nvm_busy);

  s.row_fail = take_u32(kv, "row_fail");
  s.verify_fail = take_u32(kv, "verify_fail");
  s.auth_fail_row = take_u32(kv, "auth_fail_row");
  if (auto text = kv.take("urow_fail")) {
    if (*text == "status")
      s.urow_fault = UrowFault::Status;
    else if (*text == "readback")
      s.urow_fault = UrowFault::Readback;
    else
      kv.note_problem("simulated board option urow_fail=" + *text + ": expected status or readback");
  }
  if (auto page = take_u32(kv, "flashrom_fail")) {
    // The range is checked before narrowing to eight bits; otherwise 256 would turn into page 0.
    if (*page < 8)
      s.flashrom_fail = static_cast<uint8_t>(*page);
    else
      kv.note_problem("simulated board option flashrom_fail: expected a page 0 to 7");
  }
  s.security_fail = kv.take_flag("security_fail", s.security_fail);
  return s;
}

// The adjacent literals join into one static string, so the caller has nothing to free. A key
// added to from_options() needs its line here by hand.
const char* FpgaSettings::help() {
  return "  usercode=0xXXXXXXXX    FPGA USERCODE (default: the programmed SILSIG)\n"
         "  fsn=HEX32              FPGA factory row, 16 bytes as 32 hex digits\n"
         "  row_select=0|1         row-select part: rows need the row-group vector (default 1)\n"
         "  dual_key=0|1           FPGA is a dual key part (default 0)\n"
         "  entry_fail=1           FPGA fails the programming-mode check after entry\n"
         "  key_test_fail=1        FPGA refuses the dual key test\n"
         "  passkey_reject=1       FPGA never matches a pass key\n"
         "  aes_key=HEX32          FPGA AES key (default: none programmed)\n"
         "  pass_key=HEX32         FPGA pass key (default: none programmed)\n"
         "  lock=0xNNNNNN          FPGA user lock bits as the security register holds them\n"
         "  silsig=0xXXXXXXXX      FPGA SILSIG in the security register\n"
         "  calibrated=A|B|X       FPGA calibration marker \"C\" + letter at NVM page 2098\n"
         "  status_busy=N|never    FPGA status reads busy after each operation (default 0)\n"
         "  erase_busy=N|never     FPGA status reads busy after an erase (default 1)\n"
         "  nvm_busy=N|never       FPGA NVM status reads busy after an access (default 1)\n"
         "  row_fail=R             FPGA fails to program array row R\n"
         "  verify_fail=R          FPGA finds a difference verifying array row R\n"
         "  auth_fail_row=R        FPGA fails to authenticate the encrypted data of row R\n"
         "  urow_fail=status|readback\n"
         "                         FPGA UROW programming fails its status, or reads back changed\n"
         "  flashrom_fail=P        FPGA FlashROM page P never verifies\n"
         "  security_fail=1        FPGA security register reads back changed\n";
}

}  // namespace updater::sim
