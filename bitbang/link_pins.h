#pragma once
// The remote_bitbang pin stream over the JTAG cable, in either link mode:
// the client's pin bytes become the cable's, a read is one of its samples.

#include "bitbang/remote_bitbang.h"
#include "link/jtag_cable.h"

namespace updater {

class LinkPins final : public PinStream {
 public:
  explicit LinkPins(JtagCable& cable) : cable_(cable) {}

  void write(uint8_t pin_byte) override;
  void sample(uint8_t pin_byte) override;
  void flush() override;
  bool take_tdo() override;

 private:
  JtagCable& cable_;
};

}  // namespace updater
