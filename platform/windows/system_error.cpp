/*
 * Turns a Windows error number into UTF-8 text that can end a message of the program's own.
 */
#include "platform/windows/system_error.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace updater::platform {

std::string system_error_text(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? utf8_from_wide(text) : std::string();
  // Frees the buffer FormatMessageW allocated; a failed lookup leaves nothing to free.
  LocalFree(text);
  // "Access is denied.\r\n" ends up as "Access is denied".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace updater::platform
