#pragma once
// The remote_bitbang pin stream over the programmer link, in either link
// mode: pin bytes join the link's pin batch, a read is one of the link's
// sample points.

#include "bitbang/remote_bitbang.h"
#include "link/programmer_link.h"

namespace updater {

class LinkPins final : public PinStream {
 public:
  explicit LinkPins(ProgrammerLink& link) : link_(link) {}

  void write(uint8_t pin_byte) override;
  void sample(uint8_t pin_byte) override;
  void flush() override;
  bool take_tdo() override;

 private:
  ProgrammerLink& link_;
};

}  // namespace updater
