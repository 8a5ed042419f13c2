#pragma once
// "Update Programmer Firmware": sends a UPD file to the programmer's
// bootloader and starts the new code.

#include <string>

#include "link/programmer_link.h"
#include "platform/clock.h"
#include "platform/reporter.h"

namespace updater {

class FirmwareUpdate {
 public:
  FirmwareUpdate(ProgrammerLink& link, platform::Reporter& reporter, platform::Clock& clock)
      : link_(link), reporter_(reporter), clock_(clock) {}

  // The whole update; false when it did not end with the new code started.
  bool act_firmware_updaterExecute(const std::string& path);

 private:
  ProgrammerLink& link_;
  platform::Reporter& reporter_;
  platform::Clock& clock_;
};

}  // namespace updater
