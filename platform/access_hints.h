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
// Where the user guide is installed; the build names it for its prefix.
#ifndef UPDATER_USER_GUIDE
#define UPDATER_USER_GUIDE "/usr/share/doc/usb-updater/user-guide.md"
#endif
inline constexpr const char* kMissingProgrammerHint =
    "check that it is plugged in (product ID 0xBEEF or 0xDEAD) and that you may open it "
    "(see \"Hardware setup\" in the user guide, " UPDATER_USER_GUIDE ")";
inline constexpr const char* kOpenFailureHint =
    "Its device permissions are the likely cause: install the udev rule (see \"Hardware setup\" in the user "
    "guide, " UPDATER_USER_GUIDE ").";
#endif

}  // namespace updater::platform
