#pragma once
// How one programmer operation ended: the one value that the window's status
// bar, the CLI's outcome line and exit status, the gang summary and JSON all
// format. It is built once the operation's last transfer has gone through.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "link/programmer_link.h"

namespace updater {

enum class OutcomeKind {
  Succeeded,
  Failed,
  Stopped,  // on request, at a safe point
  Refused,  // never began: another operation runs, or it is not available
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::Succeeded;
  // The operation as the log names it: "Read JTAG ID Code", "the FPGA job".
  std::string what;
  // Why it did not succeed, in one wording for every face: the engine's
  // words for its error ("damaged DAT file (error 100)"), the lost transfer
  // ("the programmer did not answer (request 12 could not be sent)"), the
  // operation's own ("1 of 3000 bytes differ, ..."), or why it was refused.
  std::string cause;
  // What a stop left the device in; empty unless stopped.
  std::string stop_state;
  // The transfer that failed in it, if one did.
  std::optional<LinkFailure> link_failure;
  // FPGA jobs: the engine entry's result, and the job's error code.
  int entry_result = 0;
  int engine_error = 0;
  // The request itself cannot be met (a read past the end of the flash):
  // running it again as it stands cannot succeed.
  bool bad_request = false;
  // What a reading operation read, as its result line gives it, in UTF-8:
  // the IDCODE ("023261CF"), the SPI flash's ID ("BF2541"), the chip
  // serial. Empty unless it succeeded, and for the other operations.
  std::string value;
  // What it cost.
  LinkCounters transfers;
  std::chrono::steady_clock::duration elapsed{};

  bool succeeded() const { return kind == OutcomeKind::Succeeded; }
  bool failed() const { return kind == OutcomeKind::Failed; }
  bool stopped() const { return kind == OutcomeKind::Stopped; }
  bool refused() const { return kind == OutcomeKind::Refused; }

  static Outcome refusal(std::string what, std::string cause) {
    return ended(OutcomeKind::Refused, std::move(what), std::move(cause));
  }
  static Outcome failure(std::string what, std::string cause) {
    return ended(OutcomeKind::Failed, std::move(what), std::move(cause));
  }

 private:
  static Outcome ended(OutcomeKind kind, std::string what, std::string cause) {
    Outcome o;
    o.kind = kind;
    o.what = std::move(what);
    o.cause = std::move(cause);
    return o;
  }
};

// "success", "stopped", or "failed: CAUSE" (a refusal is a failure to the
// user: nothing was done).
std::string verdict_text(const Outcome& outcome);

}  // namespace updater
