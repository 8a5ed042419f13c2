#pragma once
// What the window keeps for the next start: the Fast Link setting, in the
// user's part of the registry (HKEY_CURRENT_USER\Software\...), as the Qt
// face keeps it in the user's configuration folder.

#include <string>

namespace updater::win32 {

class Settings {
 public:
  // The window's key; tests give one of their own.
  static constexpr const wchar_t* kWindowKey = L"Software\\usb-jtag-spi-updater\\window";
  Settings() : key_(kWindowKey) {}
  explicit Settings(std::wstring key) : key_(std::move(key)) {}

  bool fast_link() const;
  // False when the setting could not be written.
  bool set_fast_link(bool on) const;
  // Removes the key and what it holds.
  void remove() const;

 private:
  std::wstring key_;
};

}  // namespace updater::win32
