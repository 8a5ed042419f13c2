#include "app/qt/window_start.h"

#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace updater::qt {

namespace {

// Qt's message handler is a plain function with no room for a context, so
// the guard that is holding messages is found here. One guard at a time, on
// the thread that makes the QApplication.
WindowStartGuard* holding_guard = nullptr;

// The words of Qt's fatal message when no platform plugin could start.
constexpr const char* kNoPlatform = "no Qt platform plugin could be initialized";

QString first_match(const QStringList& messages, const QString& pattern) {
  const QRegularExpression re(pattern);
  for (const QString& message : messages)
    if (const QRegularExpressionMatch match = re.match(message); match.hasMatch()) return match.captured(1);
  return {};
}

}  // namespace

std::string window_start_failure(const QStringList& qt_messages, const char* display) {
  const QString missing = first_match(qt_messages, R"re(Could not find the Qt platform plugin "([^"]*)")re");
  if (!missing.isEmpty()) {
    std::string line = "cannot open the window: there is no Qt platform plugin \"" + missing.toStdString() + "\"";
    const QString available = first_match(qt_messages, R"re(Available platform plugins are: ([^\n]*?)\.?\s*$)re");
    if (!available.isEmpty()) line += " (available: " + available.toStdString() + ")";
    return line;
  }
  const std::string remedy = "; set DISPLAY to a running X server's display, or run with -platform offscreen "
                             "to run without a window";
  if (display == nullptr || *display == '\0') return "cannot open the window: no display (DISPLAY is not set)" + remedy;
  return "cannot open the window: the display DISPLAY=" + std::string(display) + " cannot be reached" + remedy;
}

WindowStartGuard::WindowStartGuard(std::string program) : program_(std::move(program)) {
  if (holding_guard) return;  // another guard holds them already
  holding_guard = this;
  holding_ = true;
  previous_ = qInstallMessageHandler(&WindowStartGuard::handle);
}

WindowStartGuard::~WindowStartGuard() { started(); }

void WindowStartGuard::started() {
  if (!holding_) return;
  qInstallMessageHandler(previous_);
  holding_ = false;
  holding_guard = nullptr;
  hand_on();
}

void WindowStartGuard::hand_on() {
  for (const HeldMessage& m : held_) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.empty() ? nullptr : m.category.c_str());
    if (previous_)
      previous_(m.type, context, m.text);
    else
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
  }
  held_.clear();
}

void WindowStartGuard::handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  WindowStartGuard* guard = holding_guard;
  if (!guard) return;
  guard->held_.push_back({type, context.category ? context.category : "", context.file ? context.file : "",
                          context.function ? context.function : "", context.line, text});
  if (type != QtFatalMsg) return;
  if (text.contains(kNoPlatform)) {
    QStringList texts;
    for (const HeldMessage& m : guard->held_) texts << m.text;
    const std::string line = guard->program_ + ": " + window_start_failure(texts, std::getenv("DISPLAY"));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // Qt aborts when this returns; nothing has been done that needs undoing.
    std::_Exit(kNoWindowStatus);
  }
  // Any other fatal error reads as Qt would have printed it.
  guard->started();
}

}  // namespace updater::qt
