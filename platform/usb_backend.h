#pragma once
// The programmers on the USB bus, through this system's HID API: hidapi
// (hidraw) on Linux, the system's HID and SetupAPI calls on Windows.

#include <memory>

#include "platform/hid.h"

namespace updater::platform {

// The backend of this system; throws std::runtime_error when the system's
// HID library cannot be started.
std::unique_ptr<HidBackend> make_usb_backend();

}  // namespace updater::platform
