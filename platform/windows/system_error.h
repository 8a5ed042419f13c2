#pragma once
// The text of a Windows error code (GetLastError, WSAGetLastError), in UTF-8.

#include <string>

namespace updater::platform {

// The system's message for `code`, without its trailing line end; the
// number when the system has none.
std::string system_error_text(unsigned long code);

}  // namespace updater::platform
