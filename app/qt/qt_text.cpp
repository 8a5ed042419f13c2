#include "app/qt/qt_text.h"

#include "app/window/window_texts.h"
#include "platform/code_page.h"

namespace updater::qt {

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString from_windows1252(std::string_view text) { return to_qstring(platform::utf8_from_windows1252(text)); }

QStringList name_filters(std::string_view pipe_filter) {
  QStringList filters;
  for (const window::FilterEntry& entry : window::filter_entries(pipe_filter))
    filters << to_qstring(entry.description) + " (" + to_qstring(entry.patterns).replace(';', ' ') + ")";
  return filters;
}

QString log_display_text(std::string_view text) { return to_qstring(window::log_display_text(text)); }

}  // namespace updater::qt
