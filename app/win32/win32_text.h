#pragma once
// Text between the window model and the Windows API: the model's texts are
// UTF-8 (captions, paths) or Windows-1252 (the log, the status bar); the
// wide calls take UTF-16.

#include <string>
#include <string_view>

namespace updater::win32 {

// UTF-8 as UTF-16.
std::wstring wide(std::string_view utf8);
// UTF-16 as UTF-8.
std::string utf8(std::wstring_view text);
// The model's Windows-1252 text (a status, a log line) as UTF-16.
std::wstring wide_from_windows1252(std::string_view text);
// A menu caption without its '&' marks, as a tool bar button shows it:
// "U&pdate SPI Flash" -> "Update SPI Flash"; "&&" stays one '&'.
std::wstring without_accelerator(std::string_view caption);

}  // namespace updater::win32
