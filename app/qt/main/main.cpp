// The window program: usb-updater-gui [--sim[=OPTIONS]] [QT OPTIONS] [FILE]

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/qt/artwork.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_options.h"
#include "app/qt/window_start.h"
#include "app/window/window_session.h"
#include "platform/version.h"

namespace {

using namespace updater;

int fail(const std::string& program, const std::string& error, int status) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
  return status;
}

// Shows the window until it is closed. Qt gets the program name and its own
// options only: the rest of the command line has been read already.
int run_window(window::WindowSession& session, const std::string& program, std::string argv0,
               std::vector<std::string> toolkit_args, const std::optional<std::string>& start_file) {
  std::vector<char*> qt_argv{argv0.data()};
  for (std::string& arg : toolkit_args) qt_argv.push_back(arg.data());
  qt_argv.push_back(nullptr);
  int qt_argc = static_cast<int>(qt_argv.size()) - 1;

  // Without a display Qt cannot start: the guard says so in one line.
  qt::WindowStartGuard start_guard(program);
  QApplication qapp(qt_argc, qt_argv.data());
  start_guard.started();
  // The name only: a display name would be appended to every window title.
  QCoreApplication::setApplicationName(kApplicationTitle);
  QApplication::setWindowIcon(qt::app_icon());
  // Ties the window to the installed menu entry (usb-updater.desktop), whose
  // icon a Wayland desktop shows for it.
  QGuiApplication::setDesktopFileName("usb-updater");
  try {
    qt::MainWindow window(session.app());
    window.centre_on_screen();
    window.show();
    window.start(QCoreApplication::applicationDirPath().toStdString());
    if (start_file) window.open_start_file(*start_file);
    return qapp.exec();
  } catch (const std::exception& e) {
    // An error that escapes the message loop is shown, and the program ends
    // as a failure.
    QMessageBox::critical(nullptr, kApplicationTitle, QString::fromLocal8Bit(e.what()));
    return 1;
  }
}

// Everything but the window itself happens before the QApplication exists,
// so --help, --version and a bad command line work without a display.
int run(const std::vector<std::string>& args) {
  const std::string program = std::filesystem::path(args[0]).filename().string();
  Result<window::WindowOptions> parsed =
      window::parse_window_arguments(std::vector<std::string>(args.begin() + 1, args.end()), qt::qt_face());
  if (!parsed) return fail(program, parsed.cause(), 2);
  window::WindowOptions& options = *parsed;
  if (options.help) {
    std::fputs(window::window_usage(program, qt::qt_face()).c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(platform::version_text(program).c_str(), stdout);
    return 0;
  }
  // The file to choose at start, as the open dialog would hand it over: one
  // that exists, named in full.
  if (options.file) {
    std::error_code ec;
    if (std::filesystem::is_directory(*options.file, ec)) return fail(program, *options.file + " is a directory, not a file", 2);
    if (!std::filesystem::exists(*options.file, ec)) return fail(program, "no such file: " + *options.file, 2);
    options.file = std::filesystem::absolute(*options.file, ec).lexically_normal().string();
  }
  Result<std::unique_ptr<window::WindowSession>> created = window::WindowSession::create(options);
  if (!created) return fail(program, created.cause(), 2);
  const std::unique_ptr<window::WindowSession> session = std::move(*created);

  const int result = run_window(*session, program, args[0], options.toolkit_args, options.file);
  if (const Status saved = session->save_board(); !saved) return fail(program, saved.cause(), 1);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("usb-updater-gui");
  try {
    return run(args);
  } catch (const std::exception& e) {
    return fail(args[0], e.what(), 1);
  }
}
