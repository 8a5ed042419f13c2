#pragma once
// Turns the window model's texts into what Qt widgets expect.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace updater::qt {

QString to_qstring(std::string_view text);
// The model's log and status texts are single-byte text in Windows-1252
// (platform/code_page.h); this decodes them.
QString from_windows1252(std::string_view text);

// An action hint "Open|Opens an existing file" has a short part for the tool
// tip and a long part for the status bar; a hint without '|' is both.
struct HintParts {
  QString short_hint;
  QString long_hint;
};
HintParts split_hint(std::string_view hint);

// "A|*.dat|B|*.spi" -> {"A (*.dat)", "B (*.spi)"}: the name filters of a
// Qt file dialog, one per description/pattern pair, in order. Several
// patterns in one entry ("*.a;*.b") are separated by spaces for Qt.
QStringList name_filters(std::string_view pipe_filter);

// A piece of log text as the log widget shows it: CR LF pairs become line
// breaks; a lone CR or LF breaks nothing and shows as a space; the bytes are
// Windows-1252.
QString log_display_text(std::string_view text);

}  // namespace updater::qt
