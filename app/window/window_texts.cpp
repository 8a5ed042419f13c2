/*
 * Turns paths, hints, filters and the log's raw text into what the window displays or writes to
 * disk, by free functions that keep nothing between calls. The log is compared in its raw form,
 * with CR LF between lines: log_edit finds where two such texts part, and log_display_text
 * converts a piece to UTF-8. save_log expects '\n' line ends, as log_display_text gives them by
 * default. A start-up file goes through start_file_kind before choose_start_file hands it to the
 * form.
 */
#include "app/window/window_texts.h"

#include <algorithm>
#include <cctype>

#include "app/mainform.h"
#include "platform/code_page.h"
#include "platform/output_file.h"

namespace updater::window {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// Gives one part more than there are bars, so an empty text yields one empty part and "A|" yields
// "A" and "". The parts are views into the caller's text, which must outlive them.
std::vector<std::string_view> split_at_bars(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t bar = text.find('|');
    parts.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    text.remove_prefix(bar + 1);
  }
}

int count_line_breaks(std::string_view text) {
  int count = 0;
  for (std::size_t pos = text.find(kCrLf); pos != std::string_view::npos; pos = text.find(kCrLf, pos + 2))
    ++count;
  return count;
}

#ifdef _WIN32
constexpr std::string_view kSystemLineEnd = "\r\n";
#else
constexpr std::string_view kSystemLineEnd = "\n";
#endif

}  // namespace

// Only the first bar separates; a later one stays in the long part.
HintParts split_hint(std::string_view hint) {
  const std::size_t bar = hint.find('|');
  if (bar == std::string_view::npos) return {std::string(hint), std::string(hint)};
  return {std::string(hint.substr(0, bar)), std::string(hint.substr(bar + 1))};
}

std::vector<FilterEntry> filter_entries(std::string_view pipe_filter) {
  const std::vector<std::string_view> parts = split_at_bars(pipe_filter);
  std::vector<FilterEntry> entries;
  // Needs a full pair: "A|*.dat|B" splits into three parts, and at i = 2 the test 3 < 3 fails, so
  // "B" makes no entry.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    entries.push_back({std::string(parts[i]), std::string(parts[i + 1])});
  return entries;
}

std::string chosen_file_text(std::string_view path, int filter_index) {
  static const char* const kRoles[] = {"DAT file", "SPI file", "UPD file"};
  // The index counts from 1; one outside 1 to 3 gets the plain "File" instead of reading past the
  // table.
  const std::string role = filter_index >= 1 && filter_index <= 3 ? kRoles[filter_index - 1] : "File";
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("/\\");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return role + ": " + std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string programmer_hint_text(const std::optional<platform::UdevRule>& rule, const Connection* unplugged) {
  // Comes before the platform split, so an unplugged programmer takes precedence over whatever the
  // rule says.
  if (unplugged)
    return "Programmer unplugged: the one shown above, at " + unplugged->info.path +
           ", is gone. Plug it in again to go on with it.";
#ifdef _WIN32
  (void)rule;
  return std::string("No programmer connected: ") + kMissingProgrammerHint + ".";
#else
  const std::string plugged_in = "No programmer connected: check that it is plugged in (product ID 0xBEEF or 0xDEAD).";
  if (!rule)
    return plugged_in + " If it is, you may lack the permission to open it: install the udev rule " +
           platform::kUdevRuleName + " (in the udev folder of the sources) into " + platform::kUdevLocalRules + ".";
  if (rule->installed)
    return plugged_in + " Its udev rule is installed (" + rule->path +
           "); a programmer plugged in before that needs plugging in again.";
  return plugged_in + " If it is, you may lack the permission to open it; install its udev rule with:\n" +
         platform::udev_install_command(rule->path);
#endif
}

std::string status_tool_tip(std::string_view panel_text) {
  std::string tip;
  for (const char c : panel_text) {
    const bool line_break = c == '\r' || c == '\n';
    // A run of breaks becomes one space: in "a\r\nb" the CR adds it and the LF is skipped, giving
    // "a b". Leading breaks vanish, and ordinary double spaces stay.
    if (line_break && (tip.empty() || tip.back() == ' ')) continue;
    tip += line_break ? ' ' : c;
  }
  while (!tip.empty() && tip.back() == ' ') tip.pop_back();
  return tip;
}

StartFile start_file_kind(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.find_last_of("/\\");
  std::string extension;
  // A dot in a folder's name is no extension: "/logs.dat/top" has its dot before the last slash.
  // The cast to unsigned char is needed because tolower is undefined for negative values.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    for (const char c : path.substr(dot)) extension += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".dat") return {OpenFilter::Dat, ""};
  if (extension == ".spi") return {OpenFilter::Spi, ""};
  if (extension == ".upd") return {OpenFilter::Upd, ""};
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  return {OpenFilter::Dat, name + " taken as a DAT file (the default kind)"};
}

std::optional<OpenFilter> choose_start_file(TMainForm& form, const std::string& path) {
  const StartFile kind = start_file_kind(path);
  // A refused file returns here, before its note could reach the status bar.
  if (!form.fodAccept(path, kind.filter)) return std::nullopt;
  // The status bar's text is in the window's code page, as a path in the log is.
  if (!kind.note.empty()) form.status(platform::windows1252_from_utf8(kind.note));
  return kind.filter;
}

std::string log_window_title() { return std::string("Log - ") + kApplicationTitle; }

std::string log_save_failure(std::string_view path, std::string_view reason) {
  return "The log could not be saved to " + std::string(path) + ":\n\n" + std::string(reason);
}

std::string no_browser_text(std::string_view url) {
  return "No web browser could be opened for this link:\n\n" + std::string(url);
}

std::string log_display_text(std::string_view text, std::string_view line_end) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A piece must not end between CR and LF, or the two halves would show as two spaces.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Decoded first: a line end of CR LF must not pass through as two
  // Windows-1252 bytes of its own.
  const std::string utf8 = platform::utf8_from_windows1252(out);
  // Each '\n' left by now was a CR LF pair, and in UTF-8 that byte never occurs inside a longer
  // character, so replacing it bytewise is sound.
  if (line_end == "\n") return utf8;
  std::string shown;
  shown.reserve(utf8.size() + utf8.size() / 16);
  for (const char c : utf8) {
    if (c == '\n')
      shown += line_end;
    else
      shown += c;
  }
  return shown;
}

std::optional<LogEdit> log_edit(std::string_view shown, std::string_view now) {
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(std::min(shown.size(), now.size())),
                    now.begin())
          .first -
      shown.begin());
  // When one text merely extends the other, the common part is the whole shorter text, so both
  // lengths must match.
  if (common == shown.size() && common == now.size()) return std::nullopt;
  // Start at the line that holds the first difference: after the last line
  // break that lies wholly inside the common part.
  std::size_t line_start = 0;
  // Guards the unsigned subtraction below, which would wrap for a shorter common part.
  if (common >= 2) {
    // The search starts at common - 2 so that the pair ends inside the common part. For "ab\r\ncd"
    // and "ab\r\ncx", common is 5 and the pair is found at 2, giving line_start 4 and first_line
    // 1.
    const std::size_t crlf = shown.rfind(kCrLf, common - 2);
    if (crlf != std::string_view::npos) line_start = crlf + 2;
  }
  // The offset lies in the common part, so it is valid in both texts.
  return LogEdit{count_line_breaks(shown.substr(0, line_start)), line_start};
}

Status save_log(const std::string& path, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char c : text) {
    if (c == '\n')
      bytes += kSystemLineEnd;
    else
      bytes += c;
  }
  platform::OutputFile file;
  // Open, write and commit must run in this order, and a failure returns its own status before the
  // next step.
  if (Status opened = file.open(path); !opened) return opened;
  if (Status written = file.write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); !written)
    return written;
  return file.commit();
}

}  // namespace updater::window
