#include "bitbang/link_pins.h"

namespace updater {

// The link's copy of the pin byte follows the client, so that whatever
// drives the pins next starts from the levels the client left.
void LinkPins::write(uint8_t pin_byte) {
  link_.lastval = pin_byte;
  link_.queue_pin_byte(pin_byte);
}

void LinkPins::sample(uint8_t pin_byte) {
  link_.lastval = pin_byte;
  // In standard mode a sample is an exchange of its own, so the pin bytes
  // batched before it must reach the pins first. In fast mode it is one
  // more byte of the batch.
  if (!link_.fast()) link_.flush_pin_batch();
  link_.sample_pin_byte(pin_byte);
}

void LinkPins::flush() {
  link_.flush_pin_batch();
  link_.sync();
}

bool LinkPins::take_tdo() { return (link_.take_sample() & 1) != 0; }

}  // namespace updater
