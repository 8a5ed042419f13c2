#pragma once
// What an engine job ends with: the entry result of engine_main, and the
// job's error_code when the entry let the action run. The numbers are what
// users see in "ERROR: N" and in their notes, so they never change.

#include <cstdint>
#include <string>

namespace updater::engine {

// engine_main's result.
enum EntryResult : int {
  kEntryRan = 0,             // the action ran; its outcome is in error_code
  kEntryUsage = 101,         // usage text asked for, or no file name
  kEntryNoAccess = 102,      // the file cannot be accessed for reading
  kEntryCannotOpen = 103,    // the file cannot be opened
  kEntryNoMemory = 104,      // no buffer for the file
  kEntryShortRead = 105,     // fewer bytes read than the file holds
  kEntryPortInit = 106,      // Fs2Init failed
  kEntryPortOpen = 107,      // Fs2OpenPort failed
  kEntryJtagEnable = 108,    // Fs2SetJtagEnable failed
};

// error_code of a job.
enum ErrorCode : uint8_t {
  kErrorNone = 0,
  kErrorIdcodeMismatch = 6,     // the device is not the part the DAT file is for
  kErrorStatusTimeout = 7,      // a status or busy poll never cleared
  kErrorErase = 8,              // the erase status never cleared
  kErrorChecksum = 9,
  kErrorProgram = 10,           // a row or the RLOCK did not program
  kErrorVerify = 11,            // a row differs from the DAT file
  kErrorSecurity = 16,          // security register read-back or SILSIG programming
  kErrorAuthentication = 18,    // encrypted data not accepted by the device
  kErrorFlashRomVerify = 20,
  kErrorUrow = 24,              // UROW programming or read-back
  kErrorProgrammingMode = 25,   // the device did not enter its programming state
  kErrorAesKey = 31,            // the AES key does not match the device's
  kErrorPassKey = 35,           // the pass key does not match the device's
  kErrorNvmEncrypted = 41,      // encrypted NVM programming refused
  kErrorUserLock = 42,          // device information: user lock differs
  kErrorUrowSetting = 43,       // device information: UROW differs
  kErrorDatImage = 100,         // damaged DAT image: no length, bad CRC, out of bounds
  kErrorTapMove = 110,          // a TAP target without a TMS sequence
  kErrorPortFailure = 120,      // the JTAG port failed: the programmer stopped answering
  kErrorStopped = 130,          // stopped on request at a safe point; the exit sequence ran
  kErrorActionNotFound = 150,
  kErrorCalibrationOverlap = 153,
  kErrorSecurityRequest = 154,  // the device's security settings forbid the update
  kErrorDatVersion = 160,       // DAT file of a newer format
};

// The text of an "ERROR: " line: a name for the codes that have one, the
// decimal code for every other.
std::string error_text(int code);

// What went wrong, in a few words for a status line: "damaged DAT file
// (error 100)", "error 77" for a code without words of its own.
std::string error_summary(int code);
// The same for an entry result other than kEntryRan.
std::string entry_result_summary(int result);

}  // namespace updater::engine
