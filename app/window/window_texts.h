#pragma once
// The window's own texts and the small rules both faces show them by: the
// parts of an action's hint, the open dialog's filter entries, the chosen
// file's label, the missing programmer hint, the log's context menu and how
// the log text is shown and saved. The Qt and Win32 faces turn these into
// their widgets; neither keeps a copy.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mainform.h"
#include "platform/result.h"
#include "platform/udev_rule.h"

namespace updater::window {

// An action hint "Open|Opens an existing file" has a short part for the tool
// tip and a long part for the status bar; a hint without '|' is both.
struct HintParts {
  std::string short_hint;
  std::string long_hint;
};
HintParts split_hint(std::string_view hint);

// "A|*.dat|B|*.spi" -> {{"A", "*.dat"}, {"B", "*.spi"}}: the entries of a
// file dialog's filter list, in order (the first is entry 1). Several
// patterns of one entry stay as they are given, ';' between them; a trailing
// description without a pattern is dropped, as a dialog would have nothing
// to match it with.
struct FilterEntry {
  std::string description;
  std::string patterns;
};
std::vector<FilterEntry> filter_entries(std::string_view pipe_filter);

// What the window's file label shows for a chosen file: its role by the
// filter entry (1 DAT, 2 SPI, 3 UPD) and its name without the folder,
// "DAT file: top.dat". Both '/' and '\' end a folder's name on Windows.
std::string chosen_file_text(std::string_view path, int filter_index);

// The box shown while no programmer is plugged in. `rule` is the udev rule
// as the program found it (on Linux; elsewhere it is not used). With
// `unplugged`, the programmer that was connected and is gone: the labels
// still show it, as the window always has, and the box agrees with them,
// naming it and asking to plug it in again.
std::string programmer_hint_text(const std::optional<platform::UdevRule>& rule,
                                 const Connection* unplugged = nullptr);

// The status bar panel's text whole, for its tool tip: the panel cuts a
// long text, the tip shows all of it on one line (Windows-1252, as the
// panel's).
std::string status_tool_tip(std::string_view panel_text);

// A file given to the window at start-up (usb-updater-gui FILE) is taken
// as the open dialog would take it under the filter entry its extension
// names (.dat, .spi, .upd, in any case); another extension is taken as a
// DAT file, the dialog's default kind, and `note` says so.
struct StartFile {
  OpenFilter filter = OpenFilter::Dat;
  std::string note;  // for the status bar; empty for a file of a known kind
};
StartFile start_file_kind(std::string_view path);

// Chooses the start-up file as the dialog would: the form takes it for its
// kind, and the status bar shows the note. The filter entry it was taken
// under, or nothing when the form refused it.
std::optional<OpenFilter> choose_start_file(TMainForm& form, const std::string& path);

// The log's context menu.
inline constexpr const char* kLogCopy = "Copy";
inline constexpr const char* kLogSelectAll = "Select All";
inline constexpr const char* kLogSaveAs = "Save Log As...";
inline constexpr const char* kLogOpenWindow = "Open Log Window";
inline constexpr const char* kLogSaveTitle = "Save Log As";
// The name "Save Log As..." offers first, and its file type.
inline constexpr const char* kLogFileName = "usb-updater-log.txt";
inline constexpr const char* kLogFileFilter = "Text files|*.txt|All files|*";
inline constexpr const char* kLogFileExt = "txt";
// The title of the log window.
std::string log_window_title();
// What a failed save says, under the path and the reason.
std::string log_save_failure(std::string_view path, std::string_view reason);
// What a Help link that nothing could open shows, to be copied by hand.
std::string no_browser_text(std::string_view url);

// A piece of the log as the faces show it, in UTF-8: CR LF pairs become
// `line_end`; a lone CR or LF breaks nothing and shows as a space; the
// bytes are Windows-1252 (platform/code_page.h).
std::string log_display_text(std::string_view text, std::string_view line_end = "\n");

// Where two log texts part: a face keeps the lines shown before
// `first_line` and replaces the rest with the text of `now` from
// `tail_start` on. The model only appends or rewrites its last line, so a
// long log stays cheap to show.
struct LogEdit {
  int first_line = 0;
  std::size_t tail_start = 0;
};
// Nothing when the texts are equal.
std::optional<LogEdit> log_edit(std::string_view shown, std::string_view now);

// Writes the log (UTF-8, '\n' between lines) to the file at `path` (UTF-8)
// with the system's line ends. A regular file is replaced only once the new
// one is whole; a link is written through. Fails with the reason.
Status save_log(const std::string& path, std::string_view text);

}  // namespace updater::window
