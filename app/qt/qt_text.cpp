/*
 * Converts the model's byte strings to QString, cutting them at bars or mapping line ends on the
 * way. Text is read as UTF-8, except that from_windows1252 first recodes its input to UTF-8. The
 * cutting works on views into the caller's text, and the pieces are copied when they become
 * QStrings.
 */
#include "app/qt/qt_text.h"

#include <vector>

#include "platform/code_page.h"

namespace updater::qt {

namespace {

std::vector<std::string_view> split_at_bars(std::string_view text) {
  std::vector<std::string_view> parts;
  // Runs once more than there are bars: empty text yields one empty part, and "A|" yields "A" and
  // an empty one.
  for (;;) {
    const std::size_t bar = text.find('|');
    parts.push_back(text.substr(0, bar));
    if (bar == std::string_view::npos) return parts;
    text.remove_prefix(bar + 1);
  }
}

}  // namespace

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString from_windows1252(std::string_view text) { return to_qstring(platform::utf8_from_windows1252(text)); }

HintParts split_hint(std::string_view hint) {
  // Only the first bar splits: "A|B|C" gives "A" and "B|C".
  const std::size_t bar = hint.find('|');
  if (bar == std::string_view::npos) return {to_qstring(hint), to_qstring(hint)};
  return {to_qstring(hint.substr(0, bar)), to_qstring(hint.substr(bar + 1))};
}

QStringList name_filters(std::string_view pipe_filter) {
  const std::vector<std::string_view> parts = split_at_bars(pipe_filter);
  QStringList filters;
  // A trailing description without a pattern is dropped, as the dialog
  // would have nothing to match it with.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    filters << to_qstring(parts[i]) + " (" + to_qstring(parts[i + 1]).replace(';', ' ') + ")";
  return filters;
}

QString log_display_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The pair is consumed together, so "a\r\nb\rc" becomes "a", a line break, then "b c".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\n';
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return from_windows1252(out);
}

}  // namespace updater::qt
