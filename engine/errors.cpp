#include "engine/errors.h"

namespace updater::engine {

std::string error_text(int code) {
  switch (code) {
    case kErrorIdcodeMismatch: return "JTAG ID CODE Mismatch";
    case kErrorChecksum: return "Checksum";
    case kErrorAesKey: return "AES Key not match";
    case kErrorStopped: return "Stopped on request";
    default: return std::to_string(code);
  }
}

}  // namespace updater::engine
