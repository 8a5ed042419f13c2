#include "support/sim_fixture.h"

#include <stdexcept>

#include "support/log_lines.h"

namespace updater::testing {

SimRig::SimRig(const std::string& options) {
  std::string error;
  board = sim::Board::create(options, error);
  if (!board) throw std::runtime_error(error);
  backend.add(*board);
  app = std::make_unique<Application>(backend, clock);
  app->MainForm.link.set_trace([this](std::string_view line) { trace.emplace_back(line); });
  app->start("/opt/updater");
}

const JobOutcome& SimRig::run_job(const std::string& dat, bool program) {
  TMainForm& form = app->MainForm;
  form.fodAccept(dat, 1);
  form.actions.execute(program ? "act_FPGA_update" : "act_FPGA_test_aes");
  app->CForm.Timer1.tick();
  return form.last_job();
}

std::vector<std::string> SimRig::log_lines() const { return testing::log_lines(app->MainForm.LogMemo); }

}  // namespace updater::testing
