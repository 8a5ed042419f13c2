#pragma once
// What the faces tell a user whose programmer is not seen or cannot be
// opened. On Linux the device node's permissions decide, which the udev
// rule grants; on Windows the system's own HID driver serves the programmer
// to every user, so what is left to check is whether Windows sees it and
// whether another program holds it.

namespace updater::platform {

#ifdef _WIN32
inline constexpr const char* kMissingProgrammerHint =
    "check that it is plugged in (product ID 0xBEEF or 0xDEAD) and that Device Manager lists it under "
    "Human Interface Devices";
inline constexpr const char* kOpenFailureHint =
    "Another program that holds it open is the likely cause: close that program, or plug the programmer in again.";
#else
inline constexpr const char* kMissingProgrammerHint =
    "check that it is plugged in (product ID 0xBEEF or 0xDEAD) and that you may open it "
    "(see the udev rule in the README)";
inline constexpr const char* kOpenFailureHint =
    "Its device permissions are the likely cause: install the udev rule (see README).";
#endif

}  // namespace updater::platform
