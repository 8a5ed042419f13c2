#include "app/qt/gui_session.h"

#include "platform/hidapi/hidapi_backend.h"

namespace updater::qt {

bool parse_gui_arguments(const std::vector<std::string>& args, GuiOptions& options, std::string& error) {
  const std::string sim_prefix = "--sim=";
  for (const std::string& arg : args) {
    if (arg == "--sim")
      options.sim = std::string();
    else if (arg.starts_with(sim_prefix))
      options.sim = arg.substr(sim_prefix.size());
    else if (arg == "--help" || arg == "-h")
      options.help = true;
    else {
      error = "unknown argument '" + arg + "' (see --help)";
      return false;
    }
  }
  return true;
}

std::string gui_usage(const std::string& program) {
  return "Usage: " + program +
         " [--sim[=OPTIONS]]\n"
         "\n"
         "  --sim[=OPTIONS]  run on a simulated board instead of real programmers;\n"
         "                   OPTIONS are comma-separated key=value pairs:\n" +
         sim::Board::options_help();
}

std::unique_ptr<GuiSession> GuiSession::create(const GuiOptions& options, std::string& error) {
  std::unique_ptr<GuiSession> session(new GuiSession());
  if (options.sim) {
    session->board_ = sim::Board::create(*options.sim, error);
    if (!session->board_) return nullptr;
    auto backend = std::make_unique<sim::SimHidBackend>();
    backend->add(*session->board_);
    session->backend_ = std::move(backend);
  } else {
    session->backend_ = std::make_unique<platform::HidapiBackend>();
  }
  session->app_ = std::make_unique<Application>(*session->backend_, session->clock_);
  return session;
}

bool GuiSession::save_board(std::string& error) const { return !board_ || board_->save(error); }

}  // namespace updater::qt
