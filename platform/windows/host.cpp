/*
 * Gives the computer's DNS host name in UTF-8, or "unknown" when Windows returns none.
 */
#include "platform/host.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace updater::platform {

std::string host_name() {
  wchar_t name[256] = {};
  DWORD size = 255;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0) return "unknown";
  return utf8_from_wide(name);
}

}  // namespace updater::platform
