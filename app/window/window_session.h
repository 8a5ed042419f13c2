#pragma once
// What a window runs on, for both faces: the programmers (real ones, or one
// simulated board with --sim[=OPTIONS]), the clock and the application's
// three forms. A simulated board answers at once, so its session runs on
// virtual time, as the CLI's does: the engine's waits cost no real time.

#include <memory>
#include <string>

#include "app/mainform.h"
#include "app/setup/programmer_source.h"
#include "app/window/window_options.h"
#include "platform/clock.h"

namespace updater::window {

class WindowSession {
 public:
  // Fails with a message when the simulated board cannot be built.
  static Result<std::unique_ptr<WindowSession>> create(const WindowOptions& options);
  ~WindowSession() = default;
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  Application& app() { return *app_; }
  sim::Board* board();
  platform::Clock& clock() { return *clock_; }
  // Keeps the simulated board's memories for the next run, if it has a folder.
  Status save_board() const;

 private:
  WindowSession() = default;

  // Declared in this order so the forms, which hold the devices, go first.
  std::unique_ptr<ProgrammerSource> source_;
  std::unique_ptr<platform::Clock> clock_;
  std::unique_ptr<Application> app_;
};

}  // namespace updater::window
