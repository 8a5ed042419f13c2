#pragma once
// The folders a window offers a user to open files from: the user's home
// folder, and whether a program's folder is one of the system's, where no
// user keeps files (a program installed into /usr/bin or Program Files).

#include <string>

namespace updater::platform {

// The user's home folder ($HOME; %USERPROFILE% on Windows); empty when the
// environment names none.
std::string home_folder();

// True for a folder of the system's programs and libraries: on Linux
// /usr, /bin, /sbin, /lib, /lib64, /opt, /snap and what is in them; on
// Windows the Windows folder and the Program Files folders.
bool is_system_folder(const std::string& folder);

}  // namespace updater::platform
