/*
 * Passes each pin stream call straight to the cable and holds no bytes or samples itself.
 */
#include "bitbang/link_pins.h"

namespace updater {

void LinkPins::write(uint8_t pin_byte) { cable_.write(pin_byte); }

void LinkPins::sample(uint8_t pin_byte) { cable_.sample(pin_byte); }

void LinkPins::flush() { cable_.flush(); }

bool LinkPins::take_tdo() { return cable_.take_tdo(); }

}  // namespace updater
