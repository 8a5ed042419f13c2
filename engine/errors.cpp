/*
 * Turns the numbers a job ends with into short English texts through switch lookups that keep no
 * state. Job error codes have two separate wordings, one for the "ERROR: " line and one for a
 * status line, so a new code may need an entry in both. A number without an entry still yields a
 * text that contains it.
 */
#include "engine/errors.h"

namespace updater::engine {

std::string error_text(int code) {
  switch (code) {
    case kErrorIdcodeMismatch: return "JTAG ID CODE Mismatch";
    case kErrorChecksum: return "Checksum";
    case kErrorAesKey: return "AES Key not match";
    case kErrorStopped: return "Stopped on request";
    // Code 7 comes out as plain "7" here, although error_words has words for it.
    default: return std::to_string(code);
  }
}

namespace {

// Returns nullptr for a code without words, kErrorNone included; error_summary relies on that to
// fall back to the number alone.
const char* error_words(int code) {
  switch (code) {
    case kErrorIdcodeMismatch: return "the FPGA is not the part of the DAT file";
    case kErrorStatusTimeout: return "the FPGA stayed busy";
    case kErrorErase: return "the erase did not finish";
    case kErrorChecksum: return "checksum mismatch";
    case kErrorProgram: return "programming failed";
    case kErrorVerify: return "the FPGA differs from the DAT file";
    case kErrorSecurity: return "security settings failed";
    case kErrorAuthentication: return "data authentication failed";
    case kErrorFlashRomVerify: return "the FlashROM differs from the DAT file";
    case kErrorUrow: return "UROW programming failed";
    case kErrorProgrammingMode: return "the FPGA did not enter programming mode";
    case kErrorAesKey: return "the AES key does not match";
    case kErrorPassKey: return "the pass key does not match";
    case kErrorNvmEncrypted: return "encrypted NVM programming refused";
    case kErrorUserLock: return "the user lock differs";
    case kErrorUrowSetting: return "the UROW differs";
    case kErrorDatImage: return "damaged DAT file";
    case kErrorTapMove: return "JTAG state error";
    case kErrorPortFailure: return "the programmer did not answer";
    case kErrorStopped: return "stopped on request";
    case kErrorActionNotFound: return "unknown action";
    case kErrorCalibrationOverlap: return "calibration overlap";
    case kErrorSecurityRequest: return "the FPGA's security settings forbid the update";
    case kErrorDatVersion: return "DAT file of a newer format";
    default: return nullptr;
  }
}

}  // namespace

std::string error_summary(int code) {
  const std::string number = "error " + std::to_string(code);
  const char* words = error_words(code);
  // The null test must come first, because building a std::string from a null pointer is
  // undefined. Code 7 gives "the FPGA stayed busy (error 7)".
  return words ? std::string(words) + " (" + number + ")" : number;
}

std::string entry_result_summary(int result) {
  switch (result) {
    case kEntryUsage: return "no DAT file given";
    case kEntryNoAccess: return "cannot access the DAT file";
    case kEntryCannotOpen: return "cannot open the DAT file";
    case kEntryNoMemory: return "no memory for the DAT file";
    case kEntryShortRead: return "cannot read the DAT file";
    // Results 106 to 108 share one text, so the summary does not tell which step failed.
    case kEntryPortInit:
    case kEntryPortOpen:
    case kEntryJtagEnable: return "the JTAG port did not start";
    // kEntryRan would also land here and read as a failed start with result 0, so callers must
    // rule it out first.
    default: return "the job did not start (result " + std::to_string(result) + ")";
  }
}

}  // namespace updater::engine
