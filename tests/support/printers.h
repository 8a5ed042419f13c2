#pragma once
// How a failing assertion shows the project's enum classes: by name, not as
// the bytes GoogleTest prints for a type it does not know.

#include <ostream>

#include "app/mainform.h"
#include "app/programmer_session.h"

namespace updater {

inline void PrintTo(DevMode mode, std::ostream* os) {
  switch (mode) {
    case DevMode::None: *os << "DevMode::None"; return;
    case DevMode::FirmwareUpdate: *os << "DevMode::FirmwareUpdate"; return;
    case DevMode::JtagProgrammer: *os << "DevMode::JtagProgrammer"; return;
  }
  *os << "DevMode(" << static_cast<int>(mode) << ")";
}

inline void PrintTo(OpenFilter filter, std::ostream* os) {
  switch (filter) {
    case OpenFilter::Dat: *os << "OpenFilter::Dat"; return;
    case OpenFilter::Spi: *os << "OpenFilter::Spi"; return;
    case OpenFilter::Upd: *os << "OpenFilter::Upd"; return;
  }
  *os << "OpenFilter(" << static_cast<int>(filter) << ")";
}

}  // namespace updater
