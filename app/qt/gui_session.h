#pragma once
// What the window runs on: the programmers (real ones through hidapi, or one
// simulated board with --sim[=OPTIONS]), the clock and the application's
// three forms. A simulated board answers at once, so its session runs on
// virtual time, as the CLI's does: the engine's waits cost no real time.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/mainform.h"
#include "app/setup/programmer_source.h"
#include "platform/clock.h"

namespace updater::qt {

struct GuiOptions {
  std::optional<std::string> sim;  // the board's option text when simulated
  bool help = false;
  bool version = false;
  std::vector<std::string> toolkit_args;  // Qt's own options, for the QApplication
};

// Reads the command line without the program name, before any QApplication
// exists, so --help, --version and a bad argument need no display. Qt's own
// options (-platform NAME, -style NAME, ...) are kept in `toolkit_args` for
// Qt. False with a message in `error` for an argument it does not know.
bool parse_gui_arguments(const std::vector<std::string>& args, GuiOptions& options, std::string& error);
std::string gui_usage(const std::string& program);

class GuiSession {
 public:
  // Null with a message in `error` when the simulated board cannot be built.
  static std::unique_ptr<GuiSession> create(const GuiOptions& options, std::string& error);
  ~GuiSession() = default;
  GuiSession(const GuiSession&) = delete;
  GuiSession& operator=(const GuiSession&) = delete;

  Application& app() { return *app_; }
  sim::Board* board();
  platform::Clock& clock() { return *clock_; }
  // Keeps the simulated board's memories for the next run, if it has a folder.
  bool save_board(std::string& error) const;

 private:
  GuiSession() = default;

  // Declared in this order so the forms, which hold the devices, go first.
  std::unique_ptr<ProgrammerSource> source_;
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<Application> app_;
};

}  // namespace updater::qt
