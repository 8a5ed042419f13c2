#pragma once
// The window classes of the window's own windows, registered once each.

#include <windows.h>

namespace updater::win32 {

// Registers the class `name` (its windows get their procedure set after
// they are made), with an arrow cursor and `background`, unless it is
// registered already.
void register_window_class(const wchar_t* name, HBRUSH background);

}  // namespace updater::win32
