#pragma once
// The serial flash behind the FPGA: "Update SPI Flash", "Read SPI ID Code"
// and "Read Chip Serial (from flash)".

#include <string>

#include "link/programmer_link.h"
#include "platform/reporter.h"

namespace updater {

class FlashActions {
 public:
  FlashActions(ProgrammerLink& link, platform::Reporter& reporter) : link_(link), reporter_(reporter) {}

  // Each returns false when the operation failed (and said why in the log).
  bool act_SPI_updateExecute(const std::string& path, int jtag_version);
  bool act_SPI_IDExecute();
  bool act_chip_serialExecute();

 private:
  ProgrammerLink& link_;
  platform::Reporter& reporter_;
};

}  // namespace updater
