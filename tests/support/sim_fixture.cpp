/*
 * Wires an application to a simulated board through a simulated HID backend, and runs FPGA jobs by
 * driving the form's own actions.
 */
#include "support/sim_fixture.h"

#include <stdexcept>

#include "support/log_lines.h"

namespace updater::testing {

SimRig::SimRig(const std::string& options) {
  auto made = sim::Board::create(options);
  if (!made) throw std::runtime_error(made.cause());
  board = std::move(*made);
  backend.add(*board);
  app = std::make_unique<Application>(backend, clock);
  // Set before start() so that the transfers made there are traced too. The lambda keeps `this`,
  // so the rig must not move.
  app->MainForm.session().link().set_trace([this](std::string_view line) { trace.emplace_back(line); });
  app->start("/opt/updater");
}

Outcome SimRig::run_job(const std::string& dat, bool program) {
  TMainForm& form = app->MainForm;
  form.fodAccept(dat, updater::OpenFilter::Dat);
  const Outcome asked = form.execute(program ? "act_FPGA_update" : "act_FPGA_test_aes");
  if (!asked.succeeded()) return asked;
  // What the hidden form's timer tick does.
  std::optional<Outcome> job = form.run_engine_job();
  // An empty `job` means no job ran, which callers see as a refusal.
  return job ? *job : Outcome::refusal("the FPGA job", "it did not start");
}

std::vector<std::string> SimRig::log_lines() const { return testing::log_lines(app->MainForm.LogMemo); }

}  // namespace updater::testing
