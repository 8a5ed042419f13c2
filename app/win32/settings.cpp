/*
 * Stores one on/off setting as a registry DWORD under key_; each call opens and closes what it
 * needs, so no handle is held between calls.
 */
#include "app/win32/settings.h"

#include <windows.h>

namespace updater::win32 {

namespace {

constexpr const wchar_t* kFastLink = L"fast_link";

}  // namespace

bool Settings::fast_link() const {
  DWORD value = 0;
  DWORD size = sizeof value;
  // RRF_RT_REG_DWORD makes a value of another type fail the call, so it reads as off, just like a
  // missing one.
  if (RegGetValueW(HKEY_CURRENT_USER, key_.c_str(), kFastLink, RRF_RT_REG_DWORD, nullptr, &value, &size) !=
      ERROR_SUCCESS)
    return false;  // never set: off, as the link starts
  return value != 0;
}

bool Settings::set_fast_link(bool on) const {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  const DWORD value = on ? 1 : 0;
  const bool written = RegSetValueExW(key, kFastLink, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                      sizeof value) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

void Settings::remove() const { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

}  // namespace updater::win32
