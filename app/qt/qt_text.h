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

// "A|*.dat|B|*.spi" -> {"A (*.dat)", "B (*.spi)"}: the name filters of a
// Qt file dialog, one per entry of window::filter_entries, in order. Several
// patterns in one entry ("*.a;*.b") are separated by spaces for Qt.
QStringList name_filters(std::string_view pipe_filter);

// A piece of log text as the log widget shows it (window::log_display_text).
QString log_display_text(std::string_view text);

}  // namespace updater::qt
