#include "app/qt/qt_options.h"

namespace updater::qt {

namespace {

// The command-line options Qt reads itself (QGuiApplication, QApplication and
// the X11 platform), with one or two dashes; those with a value take it from
// the next argument.
constexpr window::ToolkitOption kQtOptions[] = {
    {"platform", "NAME"},    {"platformpluginpath", "DIR"},   {"platformtheme", "NAME"},
    {"plugin", "NAME"},      {"qwindowgeometry", "GEOMETRY"}, {"qwindowtitle", "TITLE"},
    {"qwindowicon", "FILE"}, {"geometry", "GEOMETRY"},        {"title", "TITLE"},
    {"icon", "FILE"},        {"display", "DISPLAY"},          {"session", "ID"},
    {"style", "NAME"},       {"stylesheet", "FILE"},          {"reverse", ""},
    {"widgetcount", ""},     {"nograb", ""},                  {"dograb", ""},
};

}  // namespace

const window::WindowFace& qt_face() {
  static const window::WindowFace face{"Qt", kQtOptions,
                                       "no display to open the window on (set DISPLAY, or use -platform offscreen)"};
  return face;
}

}  // namespace updater::qt
