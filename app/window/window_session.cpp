#include "app/window/window_session.h"

#include <cstdio>

namespace updater::window {

Result<std::unique_ptr<WindowSession>> WindowSession::create(const WindowOptions& options) {
  std::unique_ptr<WindowSession> session(new WindowSession());
  SourceOptions source;
  source.simulate = options.sim.has_value();
  if (options.sim) source.boards.push_back(*options.sim);
  // The window is not up yet: a wait for the board folder is told where a
  // failure to start would be.
  source.lock_wait.on_waiting = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  Result<std::unique_ptr<ProgrammerSource>> made = ProgrammerSource::create(source);
  if (!made) return made.status();
  session->source_ = std::move(*made);
  session->clock_ = session->source_->make_clock();
  session->app_ = std::make_unique<Application>(session->source_->backend(), *session->clock_);
  return session;
}

sim::Board* WindowSession::board() {
  return source_->boards().empty() ? nullptr : source_->boards().front().get();
}

Status WindowSession::save_board() const { return source_->save_boards(); }

}  // namespace updater::window
