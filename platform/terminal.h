#pragma once
// The console the program writes to: whether a standard stream is a
// terminal, how wide it is, and how its shell takes a word.

#include <string>

namespace updater::platform {

enum class StandardStream { Output, Error };

// Gets the console ready for the program's UTF-8 text and its footer line,
// which moves the cursor with escape sequences: on Windows the console's
// output code page becomes UTF-8 and it is asked to read the sequences;
// elsewhere the terminal already does both.
void prepare_console();

// True when `stream` is a terminal that shows the footer line. On a Windows
// console too old for escape sequences (before Windows 10) it is false, and
// progress shows as plain lines.
bool is_terminal(StandardStream stream);

// True when the program has a console window of its own, which closes as
// the program ends: it was started from Explorer (a double-click), not from
// a command prompt. Windows only; false elsewhere.
bool console_of_its_own();

// Columns of the terminal on standard error, else on standard output; 80
// when neither is one.
int terminal_columns();

// `word` as the system's shell takes it as one argument, for a command the
// user may copy: as it stands when the shell would not take it apart, else
// in double quotes (a POSIX shell's escapes on Linux; on Windows a path's
// backslashes stay as they are, as the C runtime splits a command line).
std::string shell_word(const std::string& word);

}  // namespace updater::platform
